// Hides every screen behind the PIN when one is set. Asked once per start:
// once open, the gate stays open until the interface starts again.

import { useEffect, useState, type ReactNode } from 'react';

import { useI18n } from '../i18n/I18nProvider';
import { BrandMark } from '../shell/BrandMark';
import { PinPad } from './PinPad';
import { PIN_LENGTH, isPinSet, verifyPin } from './pin';

type Gate = 'undecided' | 'locked' | 'open';

export function AppLockGate({ children }: { children: ReactNode }) {
  const [gate, setGate] = useState<Gate>('undecided');
  useEffect(() => {
    let current = true;
    // When the core cannot tell, the lock stays shut: it only opens for a PIN.
    void isPinSet()
      .catch(() => true)
      .then((set) => {
        if (current) setGate((now) => (now === 'undecided' ? (set ? 'locked' : 'open') : now));
      });
    return () => {
      current = false;
    };
  }, []);
  if (gate === 'undecided') return null;
  if (gate === 'open') return <>{children}</>;
  return <LockScreen onUnlock={() => setGate('open')} />;
}

function LockScreen({ onUnlock }: { onUnlock: () => void }) {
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
    void verifyPin(next)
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
