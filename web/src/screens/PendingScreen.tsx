// A screen whose feature is not built yet: it says so instead of pretending.

import { AppShell, type PrimaryId } from '../shell/AppShell';
import { useI18n } from '../i18n/I18nProvider';

export function PendingScreen({ titleKey, active }: { titleKey: string; active?: PrimaryId }) {
  const { t } = useI18n();
  return (
    <AppShell title={t(titleKey)} active={active}>
      <p className="notice">{t('common.notAvailableYet')}</p>
    </AppShell>
  );
}
