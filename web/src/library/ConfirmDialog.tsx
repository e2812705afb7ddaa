// A modal question with a cancel and a confirm button; Escape cancels.

import { useEffect, useRef, type KeyboardEvent } from 'react';

import { keepTabInside } from '../shell/focus-trap';

export interface ConfirmDialogProps {
  title: string;
  body: string;
  confirm: string;
  cancel: string;
  busy?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog({ title, body, confirm, cancel, busy, onConfirm, onCancel }: ConfirmDialogProps) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    ref.current?.querySelector<HTMLButtonElement>('button')?.focus();
  }, []);
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      onCancel();
    } else {
      keepTabInside(e, ref.current, 'button:not([disabled])');
    }
  };
  return (
    <div className="library-dialog-backdrop">
      <div
        ref={ref}
        className="library-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="library-dialog-title"
        aria-describedby="library-dialog-body"
        onKeyDown={onKeyDown}
      >
        <h2 id="library-dialog-title">{title}</h2>
        <p id="library-dialog-body">{body}</p>
        <div className="library-dialog-actions">
          <button type="button" onClick={onCancel} disabled={busy}>
            {cancel}
          </button>
          <button type="button" className="danger" onClick={onConfirm} disabled={busy}>
            {confirm}
          </button>
        </div>
      </div>
    </div>
  );
}
