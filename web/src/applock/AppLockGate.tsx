// Hides every screen behind the PIN when one is set. Asked once per start:
// once open, the gate stays open until the interface starts again.

import { useState, type ReactNode } from 'react';

import { useI18n } from '../i18n/I18nProvider';
import type { LocalSettings } from '../platform/local-settings';
import { BrandMark } from '../shell/BrandMark';
import { PinPad } from './PinPad';
import { PIN_LENGTH, isPinSet, verifyPin } from './pin';

export function AppLockGate({ children, storage }: { children: ReactNode; storage?: LocalSettings }) {
  // The local settings are a synchronous snapshot, so the state is known at once.
  const [open, setOpen] = useState(() => !isPinSet({ storage }));
  if (open) return <>{children}</>;
  return <LockScreen storage={storage} onUnlock={() => setOpen(true)} />;
}

function LockScreen({ storage, onUnlock }: { storage?: LocalSettings; onUnlock(): void }) {
  const { t } = useI18n();
  const [digits, setDigits] = useState('');
  const [wrong, setWrong] = useState(false);
  const [checking, setChecking] = useState(false);

  const onDigit = (digit: string) => {
    if (checking) return;
    const next = digits + digit;
    setWrong(false);
    if (next.length < PIN_LENGTH) {
      setDigits(next);
      return;
    }
    setDigits('');
    setChecking(true);
    void verifyPin(next, { storage })
      .catch(() => false)
      .then((ok) => {
        setChecking(false);
        if (ok) onUnlock();
        else setWrong(true);
      });
  };

  return (
    <main className="lock-screen">
      <BrandMark size={48} />
      <span className="lock-symbol" aria-hidden="true">
        🔒
      </span>
      <h1>{t('applock.locked')}</h1>
      <p role={wrong ? 'alert' : undefined} className={wrong ? 'pin-error' : undefined}>
        {wrong ? t('applock.incorrect') : t('applock.enterToUnlock')}
      </p>
      <PinPad
        digits={digits}
        error={wrong}
        disabled={checking}
        onDigit={onDigit}
        onBackspace={() => setDigits((d) => d.slice(0, -1))}
      />
    </main>
  );
}
