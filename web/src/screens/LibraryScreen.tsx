// The library home. Until books can be imported it shows an empty shelf, and
// the program's version as the host reports it.

import { useEffect, useState } from 'react';

import { ThemeToggle } from '../appearance/ThemeToggle';
import { invoke } from '../host/ipc';
import { useI18n } from '../i18n/I18nProvider';
import { AppShell } from '../shell/AppShell';

interface AppInfo {
  version?: string;
}

export function LibraryScreen() {
  const { t } = useI18n();
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    invoke<AppInfo>('app.info')
      .then((info) => {
        if (current && typeof info?.version === 'string') setVersion(info.version);
      })
      // Without an answer the version line is simply left out.
      .catch(() => {});
    return () => {
      current = false;
    };
  }, []);

  return (
    <AppShell active="library" title={t('nav.library')} width="wide" headerContent={<ThemeToggle />}>
      <section className="empty-state">
        <h2>{t('library.emptyTitle')}</h2>
        <p>{t('library.emptyBody')}</p>
      </section>
      {version && <p className="app-version">{t('library.version', { version })}</p>}
    </AppShell>
  );
}
