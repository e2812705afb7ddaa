// "/settings/vocabulary": how many words are marked in each state, passive
// capture of look-ups, and the way to the look-up history.

import { useEffect, useState } from 'react';

import { useI18n } from '../../i18n/I18nProvider';
import { useSyncedSetting } from '../../settings/useSyncedSetting';
import { AppShell } from '../../shell/AppShell';
import { storedStateCounts, type StateCounts } from '../../vocab/api';
import { VOCAB_CHANGED_EVENT } from '../../vocab/vocab-changed';
import { SettingsGroup, SettingsLink, SettingsSwitch } from './controls';

const SHOWN_STATES = [
  ['learning', 'vocab.stateLearning'],
  ['known', 'vocab.stateKnown'],
  ['ignored', 'vocab.stateIgnored'],
] as const;

function useStoredCounts(): StateCounts | null {
  const [counts, setCounts] = useState<StateCounts | null>(null);
  useEffect(() => {
    let current = true;
    const load = () => {
      void storedStateCounts().then(
        (c) => current && setCounts(c),
        () => {},
      );
    };
    load();
    window.addEventListener(VOCAB_CHANGED_EVENT, load);
    return () => {
      current = false;
      window.removeEventListener(VOCAB_CHANGED_EVENT, load);
    };
  }, []);
  return counts;
}

export function VocabularySettingsScreen() {
  const { t } = useI18n();
  const [passiveCapture, setPassiveCapture] = useSyncedSetting('passiveCapture');
  const counts = useStoredCounts();

  return (
    <AppShell title={t('settings.vocabulary')} back="/settings" width="reading">
      <SettingsGroup title={t('vocab.storedWords')}>
        {SHOWN_STATES.map(([state, label]) => (
          <li key={state} className="settings-row">
            <span className="settings-label">{t(label)}</span>
            <span className="settings-detail" data-state={state}>
              {counts ? counts[state] : '…'}
            </span>
          </li>
        ))}
      </SettingsGroup>
      <SettingsGroup title={t('vocab.lookupsTitle')}>
        <SettingsSwitch
          label={t('privacy.passiveCapture')}
          description={t('vocab.passiveCaptureHint')}
          checked={passiveCapture}
          onChange={setPassiveCapture}
        />
        <SettingsLink to="/lookups" label={t('vocab.lookupsTitle')} />
      </SettingsGroup>
    </AppShell>
  );
}
