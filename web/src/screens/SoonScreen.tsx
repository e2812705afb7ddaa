import { Link } from 'react-router';

import { useI18n } from '../i18n/I18nProvider';
import { AppShell } from '../shell/AppShell';

export function SoonScreen() {
  const { t } = useI18n();
  return (
    <AppShell title={t('soon.title')}>
      <section className="placeholder">
        <p>{t('soon.body')}</p>
        <Link className="button" to="/library">
          {t('nav.library')}
        </Link>
      </section>
    </AppShell>
  );
}
