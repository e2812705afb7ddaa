// The first-visit overlay over the library, until it is closed once.

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useLocation, useNavigate } from 'react-router';

import { useI18n } from '../i18n/I18nProvider';
import { localSettings, type LocalSettings } from '../platform/local-settings';
import { BrandMark } from '../shell/BrandMark';
import { keepTabInside } from '../shell/focus-trap';

export const WELCOME_KEY = 'mirel:welcome-seen';

function seen(storage: LocalSettings): boolean {
  try {
    return storage.getItem(WELCOME_KEY) === '1';
  } catch {
    // Unreadable storage must not trap the user behind the overlay.
    return true;
  }
}

const LINES = [
  ['welcome.read', 'welcome.readDetail'],
  ['welcome.listen', 'welcome.listenDetail'],
  ['welcome.learn', 'welcome.learnDetail'],
] as const;

export function WelcomeOverlay({ storage }: { storage?: LocalSettings }) {
  const store = storage ?? localSettings();
  const { t } = useI18n();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const [closed, setClosed] = useState(() => seen(store));
  const dialog = useRef<HTMLDivElement>(null);
  const show = !closed && pathname === '/library';

  useEffect(() => {
    if (show) dialog.current?.querySelector<HTMLElement>('button')?.focus();
  }, [show]);

  if (!show) return null;

  const close = () => {
    try {
      store.setItem(WELCOME_KEY, '1');
    } catch {
      // Closing still closes for this page.
    }
    setClosed(true);
  };

  // Keeps Tab inside the dialog.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => keepTabInside(event, dialog.current, 'button, a[href]');

  return (
    <div className="modal-backdrop">
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label={t('welcome.dialogName')}
        className="modal welcome"
        onKeyDown={onKeyDown}
      >
        <BrandMark size={48} />
        <h2>{t('welcome.title')}</h2>
        <p>{t('welcome.tagline')}</p>
        <ul className="welcome-lines">
          {LINES.map(([name, detail]) => (
            <li key={name}>
              <strong>{t(name)}</strong> <span>{t(detail)}</span>
            </li>
          ))}
        </ul>
        <button type="button" className="button" onClick={close}>
          {t('welcome.start')}
        </button>
        <a
          href="/onboarding"
          onClick={(event) => {
            event.preventDefault();
            close();
            void navigate('/onboarding');
          }}
        >
          {t('welcome.personalize')}
        </a>
        <p className="notice">{t('welcome.footer')}</p>
      </div>
    </div>
  );
}
