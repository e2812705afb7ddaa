// "/applock": setting, changing and turning off the PIN.

import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router';

import { PinPad } from '../applock/PinPad';
import { PIN_LENGTH, disablePin, isPinSet, setPin, verifyPin } from '../applock/pin';
import { useI18n } from '../i18n/I18nProvider';
import { AppShell } from '../shell/AppShell';

type Step = 'menu' | 'enterNew' | 'confirmNew' | 'verifyChange' | 'verifyDisable';

const TITLES: Record<Exclude<Step, 'menu'>, string> = {
  enterNew: 'applock.setTitle',
  confirmNew: 'applock.setTitle',
  verifyChange: 'applock.change',
  verifyDisable: 'applock.turnOff',
};

const PROMPTS: Record<Exclude<Step, 'menu'>, string> = {
  enterNew: 'applock.enterNew',
  confirmNew: 'applock.reenter',
  verifyChange: 'applock.enterCurrent',
  verifyDisable: 'applock.enterCurrent',
};

export function AppLockScreen() {
  const { t } = useI18n();
  const navigate = useNavigate();
  // Unknown until the core answers; when it cannot, the menu, whose every
  // way on asks for the current PIN.
  const [step, setStep] = useState<Step | null>(null);
  useEffect(() => {
    let current = true;
    void isPinSet()
      .catch(() => true)
      .then((set) => {
        if (current) setStep((now) => now ?? (set ? 'menu' : 'enterNew'));
      });
    return () => {
      current = false;
    };
  }, []);
  const [digits, setDigits] = useState('');
  const [first, setFirst] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const go = (next: Step) => {
    setDigits('');
    setStep(next);
  };

  // Everything the fourth digit leads to; what needs the core is awaited
  // first, so the pad comes back in the same update as the next step.
  const complete = async (pin: string): Promise<() => void> => {
    switch (step) {
      case 'enterNew':
        return () => {
          setFirst(pin);
          go('confirmNew');
        };
      case 'confirmNew':
        if (pin !== first) {
          return () => {
            setError('applock.mismatch');
            go('enterNew');
          };
        }
        await setPin(pin);
        return () => void navigate('/settings');
      case 'verifyChange':
        return (await verifyPin(pin)) ? () => go('enterNew') : () => setError('applock.incorrect');
      case 'verifyDisable':
        return (await disablePin(pin)) ? () => void navigate('/settings') : () => setError('applock.incorrect');
      default:
        return () => {};
    }
  };

  const onDigit = (digit: string) => {
    if (busy) return;
    setError(null);
    const next = digits + digit;
    if (next.length < PIN_LENGTH) {
      setDigits(next);
      return;
    }
    setDigits('');
    setBusy(true);
    void complete(next)
      .catch(() => () => setError('applock.incorrect'))
      .then((apply) => {
        setBusy(false);
        apply();
      });
  };

  return (
    <AppShell title={t('nav.applock')} back="/settings" width="reading">
      <section className="applock-setup">
        {step === null ? null : step === 'menu' ? (
          <div className="applock-menu">
            <button type="button" className="button" onClick={() => go('verifyChange')}>
              {t('applock.change')}
            </button>
            <button type="button" className="button" onClick={() => go('verifyDisable')}>
              {t('applock.turnOff')}
            </button>
          </div>
        ) : (
          <>
            <h2>{t(TITLES[step])}</h2>
            <p role={error ? 'alert' : undefined} className={error ? 'pin-error' : undefined}>
              {t(error ?? PROMPTS[step])}
            </p>
            <PinPad
              digits={digits}
              error={error !== null}
              disabled={busy}
              onDigit={onDigit}
              onBackspace={() => setDigits((d) => d.slice(0, -1))}
            />
          </>
        )}
        <p className="notice">{t('applock.note')}</p>
      </section>
    </AppShell>
  );
}
