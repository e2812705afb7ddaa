// The appearance switch: system → light → dark → system.

import { useI18n } from '../i18n/I18nProvider';
import { Icon } from '../shell/Icon';
import { NEXT_MODE, useTheme, type ThemeMode } from './theme';

const ICONS: Record<ThemeMode, string> = { system: 'monitor', light: 'sun', dark: 'moon' };

export function ThemeToggle() {
  const { t } = useI18n();
  const { mode, setMode } = useTheme();
  const label = t(`theme.${mode}`);
  return (
    <button
      type="button"
      className="icon-button theme-toggle"
      aria-label={label}
      title={label}
      onClick={() => setMode(NEXT_MODE[mode])}
    >
      <Icon name={ICONS[mode]} />
    </button>
  );
}
