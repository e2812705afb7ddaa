// "/settings/general": interface language, workspace, integrations, and two
// synced switches.

import { useEffect, useState } from 'react';

import { useI18n } from '../../i18n/I18nProvider';
import { LOCALE_LABELS, LOCALES } from '../../i18n/locales';
import { useModuleSettings } from '../../settings/ModuleSettingsProvider';
import { settingsConstants, updateSettings, type ProfileInfo } from '../../settings/settings-store';
import { useSyncedSetting } from '../../settings/useSyncedSetting';
import { AppShell } from '../../shell/AppShell';
import { SettingsGroup, SettingsLink, SettingsSelect, SettingsSwitch } from './controls';

export function useWorkspaceProfiles(): readonly ProfileInfo[] {
  const [profiles, setProfiles] = useState<readonly ProfileInfo[]>([]);
  useEffect(() => {
    let current = true;
    settingsConstants().then(
      (c) => current && setProfiles(c.WORKSPACE_PROFILES),
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);
  return profiles;
}

export function GeneralSettingsScreen() {
  const { t, locale, setLocale } = useI18n();
  const { settings: modules } = useModuleSettings();
  const profiles = useWorkspaceProfiles();
  const [autoMatchMetadata, setAutoMatchMetadata] = useSyncedSetting('autoMatchMetadata');
  const [examplesEnabled, setExamplesEnabled] = useSyncedSetting('examplesEnabled');

  const profile = profiles.find((p) => p.id === modules?.workspaceProfile);
  const chooseLanguage = (code: string) => {
    setLocale(code);
    updateSettings({ locale: code }).catch(() => {});
  };

  return (
    <AppShell title={t('settings.general')} back="/settings" width="reading">
      <SettingsGroup>
        <SettingsSelect
          label={t('general.language')}
          value={locale}
          choices={LOCALES.map((code) => ({ value: code, label: LOCALE_LABELS[code] }))}
          onChange={chooseLanguage}
        />
        <SettingsLink
          to="/onboarding"
          label={t('general.workspace')}
          detail={profile ? t(`profile.${profile.id}`) : undefined}
        />
        <SettingsLink to="/settings/integrations" label={t('general.integrations')} />
        <SettingsSwitch
          label={t('general.autoMatchMetadata')}
          description={t('general.autoMatchMetadataHint')}
          checked={autoMatchMetadata}
          onChange={setAutoMatchMetadata}
        />
        <SettingsSwitch label={t('general.examples')} checked={examplesEnabled} onChange={setExamplesEnabled} />
        <SettingsLink to="/settings/about" label={t('general.about')} />
      </SettingsGroup>
    </AppShell>
  );
}
