// "/settings/privacy": sharing, capture, app lock, encryption, sync, the
// translation hub and the operator's contact.

import { useEffect, useState } from 'react';

import { isPinSet } from '../../applock/pin';
import { useI18n } from '../../i18n/I18nProvider';
import { ensureScatteredMigrated } from '../../settings/one-time-moves';
import { loadSettings, updateSettings, type SystemSettings } from '../../settings/settings-store';
import { useSyncedSetting } from '../../settings/useSyncedSetting';
import { AppShell } from '../../shell/AppShell';
import { SettingsGroup, SettingsLink, SettingsSwitch } from './controls';

type TranslationHub = SystemSettings['translationHub'];

function useTranslationHub(): [TranslationHub | undefined, (enabled: boolean) => void] {
  const [hub, setHub] = useState<TranslationHub | undefined>(undefined);
  useEffect(() => {
    let current = true;
    ensureScatteredMigrated()
      .then(loadSettings)
      .then(
        (record) => current && setHub((shown) => shown ?? record.translationHub),
        () => {},
      );
    return () => {
      current = false;
    };
  }, []);
  const setEnabled = (enabled: boolean) => {
    if (!hub) return;
    const next = { ...hub, enabled };
    setHub(next);
    updateSettings({ translationHub: next }).catch(() => {});
  };
  return [hub, setEnabled];
}

function useAppLockOn(): boolean | undefined {
  const [on, setOn] = useState<boolean | undefined>(undefined);
  useEffect(() => {
    let current = true;
    isPinSet().then(
      (set) => current && setOn(set),
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);
  return on;
}

export function PrivacySettingsScreen() {
  const { t } = useI18n();
  const [consent, setConsent] = useSyncedSetting('ratingShareConsent');
  const [passiveCapture, setPassiveCapture] = useSyncedSetting('passiveCapture');
  const [hub, setHubEnabled] = useTranslationHub();
  const appLockOn = useAppLockOn();
  const contact = import.meta.env.VITE_MIREL_CONTACT_EMAIL;

  // Turning sharing off also withdraws the published ratings; that belongs to
  // the community ratings, which arrive with the social features.
  return (
    <AppShell title={t('settings.privacy')} back="/settings" width="reading">
      <SettingsGroup>
        <SettingsSwitch
          label={t('privacy.shareRatings')}
          description={t('privacy.shareRatingsHint')}
          checked={consent === undefined ? undefined : consent === 'granted'}
          onChange={(on) => setConsent(on ? 'granted' : 'denied')}
        />
        <SettingsSwitch label={t('privacy.passiveCapture')} checked={passiveCapture} onChange={setPassiveCapture} />
        <SettingsLink
          to="/applock"
          label={t('nav.applock')}
          detail={appLockOn === undefined ? undefined : t(appLockOn ? 'common.on' : 'common.off')}
        />
        <SettingsLink to="/e2ee" label={t('nav.e2ee')} />
        <SettingsLink to="/settings/sync" label={t('privacy.sync')} />
        <SettingsSwitch label={t('privacy.translationHub')} checked={hub?.enabled} onChange={setHubEnabled} />
        {contact && (
          <li className="settings-row">
            <a className="settings-link" href={`mailto:${contact}`}>
              <span className="settings-label">{t('privacy.reportAbuse')}</span>
              <span className="settings-detail">{contact}</span>
            </a>
          </li>
        )}
      </SettingsGroup>
    </AppShell>
  );
}
