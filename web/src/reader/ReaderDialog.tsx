// The reader's modal dialogs: a backdrop that closes on a click outside, a
// titled panel that closes on Escape and keeps its keys from the page turner.

import type { KeyboardEvent, ReactNode } from 'react';

interface Props {
  title: string;
  className?: string;
  onClose: () => void;
  /** Keys other than Escape, before they are kept from the reader. */
  onKey?: (event: KeyboardEvent<HTMLDivElement>) => void;
  children: ReactNode;
}

export function ReaderDialog({ title, className, onClose, onKey, children }: Props) {
  return (
    <div className="reader-dialog-backdrop" onClick={onClose}>
      <div
        className={className ? `reader-dialog ${className}` : 'reader-dialog'}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          if (e.key === 'Escape') onClose();
          else onKey?.(e);
          e.stopPropagation();
        }}
      >
        <h2>{title}</h2>
        {children}
      </div>
    </div>
  );
}
