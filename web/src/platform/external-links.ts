// Links to other origins open in the system browser instead of replacing the
// interface. This runs in the capture phase, before any element sees the
// click, and marks the click handled so the host's own link script does not
// open the same link a second time.

import { openUrl as hostOpenUrl } from '../host/opener';

export function externalLinkTarget(event: MouseEvent, pageUrl: string): string | null {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey) return null;
  const start = event.target;
  const element = start instanceof Element ? start : start instanceof Node ? start.parentElement : null;
  const link = element?.closest('a, area');
  const href = link?.getAttribute('href');
  if (href == null) return null;
  let url: URL;
  try {
    url = new URL(href, pageUrl);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.origin === new URL(pageUrl).origin) return null;
  return url.href;
}

const INSTALLED = Symbol.for('mirel.externalLinks');

/** Installs the rule on `doc`; at most once per page. */
export function installExternalLinkRule(
  doc: Document = document,
  open: (url: string) => Promise<void> = hostOpenUrl,
): void {
  const flags = doc as unknown as Record<symbol, boolean>;
  if (flags[INSTALLED]) return;
  flags[INSTALLED] = true;
  doc.addEventListener(
    'click',
    (event) => {
      // A document outside any browsing context has no location, whatever the DOM types say.
      const target = externalLinkTarget(event, (doc.location as Location | null)?.href ?? '');
      if (target === null) return;
      event.preventDefault();
      // A refusal by the host (a scheme it does not open) is not the user's concern.
      open(target).catch(() => {});
    },
    true,
  );
}
