// The frame every screen sits in: a skip link, a sticky header (brand mark,
// back button, title, header content, command-palette button, actions) and
// the main area at one of three widths.

import type { ReactNode } from 'react';
import { Link, useNavigate } from 'react-router';

import { useI18n } from '../i18n/I18nProvider';
import { useModuleSettings } from '../settings/ModuleSettingsProvider';
import { Icon } from './Icon';
import { BrandMark } from './BrandMark';
import { bottomBarDestinations, type PrimaryId } from './navigation';

export type ShellWidth = 'reading' | 'default' | 'wide';

export const OPEN_COMMAND_PALETTE_EVENT = 'mirel:open-command-palette';
export const MAIN_CONTENT_ID = 'mirel-main';

export interface AppShellProps {
  /** The primary destination to mark as current. */
  active?: PrimaryId;
  title?: ReactNode;
  actions?: ReactNode;
  /** Shown in the header on wide windows only. */
  headerContent?: ReactNode;
  /** Shown under the header on narrow windows only. */
  subnav?: ReactNode;
  /** A route to go back to, or what to do instead. */
  back?: string | (() => void);
  width?: ShellWidth;
  children?: ReactNode;
}

export function AppShell({
  active,
  title,
  actions,
  headerContent,
  subnav,
  back,
  width = 'default',
  children,
}: AppShellProps) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const { isModuleEnabled } = useModuleSettings();
  const hasHeader = title != null || actions != null || subnav != null || back != null;

  const goBack = () => {
    if (typeof back === 'function') back();
    else if (typeof back === 'string') void navigate(back);
  };

  return (
    <div className="shell" data-active={active}>
      <a className="skip-link" href={`#${MAIN_CONTENT_ID}`}>
        {t('shell.skipToContent')}
      </a>
      {hasHeader && (
        <header className="shell-header">
          <div className="shell-header-row">
            <Link to="/library" className="brand" aria-label={t('brand.name')}>
              <BrandMark />
              <span className="brand-name">{t('brand.name')}</span>
            </Link>
            {back != null && (
              <button type="button" className="shell-back" onClick={goBack}>
                <span aria-hidden="true">‹</span> {t('common.back')}
              </button>
            )}
            {title != null && <h1 className="shell-title">{title}</h1>}
            {headerContent != null && <div className="shell-header-content">{headerContent}</div>}
            <div className="shell-header-end">
              <button
                type="button"
                className="shell-palette"
                aria-label={t('shell.openCommandPalette')}
                title={t('shell.openCommandPalette')}
                onClick={() => window.dispatchEvent(new Event(OPEN_COMMAND_PALETTE_EVENT))}
              >
                <span aria-hidden="true">⌘</span>
              </button>
              {actions}
            </div>
          </div>
          {subnav != null && <nav className="shell-subnav">{subnav}</nav>}
        </header>
      )}
      <main id={MAIN_CONTENT_ID} className={`shell-main shell-main--${width}`} tabIndex={-1}>
        {children}
      </main>
      <nav className="shell-bottom-bar" aria-label={t('shell.primaryNavigation')}>
        {bottomBarDestinations(isModuleEnabled).map((dest) => (
          <Link
            key={dest.id}
            to={dest.href}
            className="shell-bottom-link"
            aria-current={dest.id === active ? 'page' : undefined}
          >
            <Icon name={dest.icon} size={22} />
            <span>{t(dest.labelKey)}</span>
          </Link>
        ))}
      </nav>
    </div>
  );
}
