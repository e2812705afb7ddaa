// "/settings/srs": the flashcard settings: which card types are reviewed, the
// scheduler, its target retention and the limits of one review session.
// Every change is normalised by the core and stored at once.

import { useEffect, useState } from 'react';

import { useI18n } from '../../i18n/I18nProvider';
import { AppShell } from '../../shell/AppShell';
import {
  loadCardTypeSettings,
  loadScheduling,
  MAX_REVIEWS_OPTIONS,
  NEW_PER_DAY_OPTIONS,
  RETENTION_OPTIONS,
  saveCardTypeSettings,
  saveScheduling,
  SRS_CARD_TYPES,
  type CardType,
  type SchedulingSettings,
} from '../../srs/api';
import { SettingsGroup, SettingsSelect, SettingsSwitch, withCurrent } from './controls';

export function SrsSettingsScreen() {
  const { t } = useI18n();
  const [types, setTypes] = useState<CardType[] | undefined>();
  const [scheduling, setScheduling] = useState<SchedulingSettings | undefined>();

  useEffect(() => {
    let live = true;
    loadCardTypeSettings().then(
      (v) => live && setTypes(v),
      () => {},
    );
    loadScheduling().then(
      (v) => live && setScheduling(v),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const toggleType = (type: CardType, on: boolean) => {
    if (!types) return;
    const next = SRS_CARD_TYPES.filter((x) => (x === type ? on : types.includes(x)));
    setTypes(next);
    saveCardTypeSettings(next).then(setTypes, () => {});
  };

  const change = (patch: Partial<SchedulingSettings>) => {
    if (!scheduling) return;
    const next = { ...scheduling, ...patch };
    setScheduling(next);
    saveScheduling(next).then(setScheduling, () => {});
  };

  const numberChoices = (options: readonly number[], current: number | undefined) =>
    withCurrent(options, current).map((n) => ({ value: String(n), label: String(n) }));

  return (
    <AppShell title={t('srs.settingsTitle')} back="/settings" width="reading">
      <SettingsGroup title={t('srs.cardTypes')}>
        {SRS_CARD_TYPES.map((type) => (
          <SettingsSwitch
            key={type}
            label={t(`srs.type.${type}`)}
            checked={types?.includes(type)}
            onChange={(on) => toggleType(type, on)}
          />
        ))}
      </SettingsGroup>
      {types?.length === 0 && <p className="settings-hint">{t('srs.enableOneType')}</p>}
      <SettingsGroup title={t('srs.studyOptions')}>
        <SettingsSelect
          label={t('srs.scheduler')}
          value={scheduling?.engine}
          choices={[
            { value: 'fsrs', label: t('srs.engine.fsrs') },
            { value: 'sm2', label: t('srs.engine.sm2') },
          ]}
          onChange={(engine) => change({ engine: engine === 'sm2' ? 'sm2' : 'fsrs' })}
        />
        {scheduling?.engine !== 'sm2' && (
          <SettingsSelect
            label={t('srs.retention')}
            value={scheduling && String(scheduling.desiredRetention)}
            choices={RETENTION_OPTIONS.map((r) => ({
              value: String(r),
              label: t('srs.percent', { percent: Math.round(r * 100) }),
            }))}
            onChange={(v) => change({ desiredRetention: Number(v) })}
          />
        )}
        <SettingsSelect
          label={t('srs.newPerSession')}
          value={scheduling && String(scheduling.newPerDay)}
          choices={numberChoices(NEW_PER_DAY_OPTIONS, scheduling?.newPerDay)}
          onChange={(v) => change({ newPerDay: Number(v) })}
        />
        <SettingsSelect
          label={t('srs.maxReviews')}
          value={scheduling && String(scheduling.maxReviews)}
          choices={numberChoices(MAX_REVIEWS_OPTIONS, scheduling?.maxReviews)}
          onChange={(v) => change({ maxReviews: Number(v) })}
        />
      </SettingsGroup>
    </AppShell>
  );
}
