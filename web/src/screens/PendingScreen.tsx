// A screen whose feature is not built yet: it says so instead of pretending.

import { useI18n } from '../i18n/I18nProvider';
import { AppShell } from '../shell/AppShell';
import type { PrimaryId } from '../shell/navigation';

export function PendingScreen({ titleKey, active }: { titleKey: string; active?: PrimaryId }) {
  const { t } = useI18n();
  return (
    <AppShell title={t(titleKey)} active={active}>
      <p className="notice">{t('common.notAvailableYet')}</p>
    </AppShell>
  );
}
