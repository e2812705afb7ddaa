// The four-digit pad of the lock screen and the lock set-up. The window's
// digit keys and Backspace work too, and go no further than the pad.

import { useEffect, useRef } from 'react';

import { useI18n } from '../i18n/I18nProvider';
import { PIN_LENGTH } from './pin';

export interface PinPadProps {
  digits: string;
  error?: boolean;
  disabled?: boolean;
  onDigit: (digit: string) => void;
  onBackspace: () => void;
}

const KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '', '0', 'back'] as const;

export function PinPad({ digits, error = false, disabled = false, onDigit, onBackspace }: PinPadProps) {
  const { t } = useI18n();
  const latest = useRef({ digits, disabled, onDigit, onBackspace });
  latest.current = { digits, disabled, onDigit, onBackspace };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const now = latest.current;
      if (/^[0-9]$/.test(event.key)) {
        event.preventDefault();
        event.stopPropagation();
        if (!now.disabled && now.digits.length < PIN_LENGTH) now.onDigit(event.key);
      } else if (event.key === 'Backspace') {
        event.preventDefault();
        event.stopPropagation();
        if (!now.disabled) now.onBackspace();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  return (
    <div className="pin-pad">
      <div className={error ? 'pin-dots pin-dots-error' : 'pin-dots'} aria-hidden="true">
        {Array.from({ length: PIN_LENGTH }, (_, i) => (
          <span key={i} className={i < digits.length ? 'pin-dot pin-dot-filled' : 'pin-dot'} />
        ))}
      </div>
      <div className="pin-keys">
        {KEYS.map((key, i) =>
          key === '' ? (
            <span key={i} />
          ) : key === 'back' ? (
            <button
              key={i}
              type="button"
              className="pin-key"
              aria-label={t('applock.backspace')}
              disabled={disabled}
              onClick={onBackspace}
            >
              ⌫
            </button>
          ) : (
            <button
              key={i}
              type="button"
              className="pin-key"
              disabled={disabled || digits.length >= PIN_LENGTH}
              onClick={() => onDigit(key)}
            >
              {key}
            </button>
          ),
        )}
      </div>
    </div>
  );
}
