// "Go to position": a percentage field and a slider kept in step.

import { useEffect, useRef, useState } from 'react';

import { useI18n } from '../i18n/I18nProvider';
import { ReaderDialog } from './ReaderDialog';
import { parsePercent } from './turning';

interface Props {
  fraction: number;
  onGo: (fraction: number) => void;
  onClose: () => void;
}

export function GoToDialog({ fraction, onGo, onClose }: Props) {
  const { t } = useI18n();
  const [text, setText] = useState(String(Math.round(fraction * 100)));
  const field = useRef<HTMLInputElement>(null);
  const value = parsePercent(text);
  useEffect(() => field.current?.select(), []);
  const go = () => {
    if (value === null) return;
    onGo(value / 100);
    onClose();
  };
  return (
    <ReaderDialog
      title={t('reader.goToPosition')}
      onClose={onClose}
      onKey={(e) => {
        if (e.key === 'Enter') go();
      }}
    >
      <label>
        {t('reader.percent')}
        <input ref={field} type="text" inputMode="decimal" value={text} onChange={(e) => setText(e.target.value)} />
      </label>
      <input
        type="range"
        min={0}
        max={100}
        step={1}
        aria-label={t('reader.percent')}
        value={value ?? 0}
        onChange={(e) => setText(e.target.value)}
      />
      <div className="reader-dialog-actions">
        <button type="button" onClick={onClose}>
          {t('reader.cancel')}
        </button>
        <button type="button" disabled={value === null} onClick={go}>
          {t('reader.go')}
        </button>
      </div>
    </ReaderDialog>
  );
}
