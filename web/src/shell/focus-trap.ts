// Keeps Tab and Shift+Tab cycling among a dialog's controls.
import type { KeyboardEvent } from 'react';

export function keepTabInside(event: KeyboardEvent, container: HTMLElement | null, selector: string): void {
  if (event.key !== 'Tab' || !container) return;
  const items = container.querySelectorAll<HTMLElement>(selector);
  if (items.length === 0) return;
  const first = items[0]!;
  const last = items[items.length - 1]!;
  if (event.shiftKey && document.activeElement === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && document.activeElement === last) {
    event.preventDefault();
    first.focus();
  }
}
