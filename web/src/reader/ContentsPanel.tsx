// The table of contents: nested entries, the current one marked and kept in view.

import { useEffect, useRef } from 'react';

import type { TocItem } from './engine/book';

interface Props {
  toc: TocItem[];
  currentHref: string;
  currentLabel: string;
  onChoose(href: string): void;
}

function Entries({ items, props }: { items: TocItem[]; props: Props }) {
  return (
    <ul className="reader-toc-list">
      {items.map((item, i) => {
        const current = props.currentHref ? item.href === props.currentHref : item.label === props.currentLabel;
        return (
          <li key={`${item.href}-${i}`}>
            {item.href ? (
              <button
                type="button"
                className="reader-toc-entry"
                aria-current={current ? 'location' : undefined}
                onClick={() => props.onChoose(item.href)}
              >
                {item.label}
              </button>
            ) : (
              <span
                className="reader-toc-entry reader-toc-entry--plain"
                aria-current={current ? 'location' : undefined}
              >
                {item.label}
              </span>
            )}
            {item.subitems && item.subitems.length > 0 && <Entries items={item.subitems} props={props} />}
          </li>
        );
      })}
    </ul>
  );
}

export function ContentsPanel(props: Props) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const current = ref.current?.querySelector('[aria-current="location"]');
    current?.scrollIntoView?.({ block: 'nearest' });
  }, [props.currentHref, props.currentLabel]);
  return (
    <div ref={ref} className="reader-toc">
      <Entries items={props.toc} props={props} />
    </div>
  );
}
