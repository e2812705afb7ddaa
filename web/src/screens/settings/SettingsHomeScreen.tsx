// "/settings": the entries to every settings screen. Entries of features not
// built yet lead to their routes, which say so.

import { useI18n } from '../../i18n/I18nProvider';
import { AppShell } from '../../shell/AppShell';
import { SettingsGroup, SettingsLink } from './controls';

export function SettingsHomeScreen() {
  const { t } = useI18n();
  // The account and cloud-storage entries are for signed-in users; they join
  // the first group with the account session.
  return (
    <AppShell title={t('settings.title')} width="reading">
      <SettingsGroup>
        <SettingsLink to="/settings/general" label={t('settings.general')} />
        <SettingsLink to="/settings/privacy" label={t('settings.privacy')} />
        <SettingsLink to="/settings/modules" label={t('settings.modules')} />
      </SettingsGroup>
      <SettingsGroup title={t('settings.groupReading')}>
        <SettingsLink to="/settings/gestures" label={t('settings.tapZones')} />
        <SettingsLink to="/settings/dictionary" label={t('settings.dictionaries')} />
        <SettingsLink to="/settings/content" label={t('settings.content')} />
        <SettingsLink to="/notebook" label={t('settings.notebook')} />
        <SettingsLink to="/stats" label={t('settings.readingStats')} />
      </SettingsGroup>
      <SettingsGroup title={t('settings.groupLearning')}>
        <SettingsLink to="/settings/vocabulary" label={t('settings.vocabulary')} />
        <SettingsLink to="/settings/learning" label={t('settings.learningLanguages')} />
        <SettingsLink to="/settings/ai" label={t('settings.aiAssistant')} />
        <SettingsLink to="/lookups" label={t('settings.lookupHistory')} />
      </SettingsGroup>
    </AppShell>
  );
}
