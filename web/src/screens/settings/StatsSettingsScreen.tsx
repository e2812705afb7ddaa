// "/settings/stats": what reading statistics record, the goals they measure,
// their export and their deletion.

import { useState } from 'react';

import { useI18n } from '../../i18n/I18nProvider';
import {
  clearReadingStats,
  downloadText,
  readingStatsExport,
  type StatsExportFormat,
} from '../../settings/reading-stats-export';
import type { ReadingStatsSettings } from '../../settings/settings-store';
import { useSyncedSetting } from '../../settings/useSyncedSetting';
import { AppShell } from '../../shell/AppShell';
import { SettingsGroup, SettingsSelect, SettingsSwitch, withCurrent, type Choice } from './controls';

const DAILY_GOAL_MINUTES = [5, 10, 15, 20, 30, 45, 60];
const ANNUAL_BOOKS = [6, 12, 24, 52, 100];
const GRACE_DAYS = [0, 1, 2, 3];
const ROLLOVER_HOURS = [0, 2, 3, 4, 5, 6];
const IDLE_SECONDS = [60, 120, 180, 300];

export function StatsSettingsScreen() {
  const { t } = useI18n();
  const [stats, setStats] = useSyncedSetting('readingStats');
  const [status, setStatus] = useState<string | null>(null);

  const change = (patch: Partial<ReadingStatsSettings>) => {
    if (stats) setStats({ ...stats, ...patch });
  };
  const choices = (options: number[], current: number | undefined, label: (n: number) => string): Choice[] =>
    withCurrent(options, current).map((n) => ({ value: String(n), label: label(n) }));
  const idleSeconds = stats ? Math.round(stats.idleTimeoutMs / 1000) : undefined;

  const exportAs = (format: StatsExportFormat) => {
    readingStatsExport(format).then(downloadText, () => {});
  };
  const clear = () => {
    if (!window.confirm(t('statsSettings.clearConfirm'))) return;
    clearReadingStats().then(
      () => setStatus(t('statsSettings.cleared')),
      () => {},
    );
  };

  return (
    <AppShell title={t('settings.readingStats')} back="/settings" width="reading">
      <SettingsGroup>
        <SettingsSwitch
          label={t('statsSettings.track')}
          description={t('statsSettings.trackHint')}
          checked={stats?.enabled}
          onChange={(enabled) => change({ enabled })}
        />
        <SettingsSwitch
          label={t('statsSettings.localOnly')}
          checked={stats?.localOnly}
          onChange={(localOnly) => change({ localOnly })}
        />
        <SettingsSelect
          label={t('statsSettings.dailyGoal')}
          value={stats && String(stats.dailyGoalMinutes)}
          choices={choices(DAILY_GOAL_MINUTES, stats?.dailyGoalMinutes, (n) => t('statsSettings.minutes', { n }))}
          onChange={(v) => change({ dailyGoalMinutes: Number(v) })}
        />
        <SettingsSelect
          label={t('statsSettings.yearly')}
          value={stats && String(stats.annualBooksGoal)}
          choices={choices(ANNUAL_BOOKS, stats?.annualBooksGoal, (n) => t('statsSettings.booksN', { n }))}
          onChange={(v) => change({ annualBooksGoal: Number(v) })}
        />
        <SettingsSelect
          label={t('statsSettings.grace')}
          value={stats && String(stats.weeklyGrace)}
          choices={choices(GRACE_DAYS, stats?.weeklyGrace, String)}
          onChange={(v) => change({ weeklyGrace: Number(v) })}
        />
        <SettingsSelect
          label={t('statsSettings.dayStart')}
          value={stats && String(stats.rolloverHour)}
          choices={choices(ROLLOVER_HOURS, stats?.rolloverHour, (h) => t('statsSettings.hour', { h }))}
          onChange={(v) => change({ rolloverHour: Number(v) })}
        />
        <SettingsSelect
          label={t('statsSettings.idle')}
          value={idleSeconds === undefined ? undefined : String(idleSeconds)}
          choices={choices(IDLE_SECONDS, idleSeconds, (n) => t('statsSettings.seconds', { n }))}
          onChange={(v) => change({ idleTimeoutMs: Number(v) * 1000 })}
        />
      </SettingsGroup>
      <SettingsGroup title={t('statsSettings.export')}>
        <li className="settings-row settings-actions">
          <button type="button" className="button" onClick={() => exportAs('json')}>
            {t('statsSettings.exportJson')}
          </button>
          <button type="button" className="button" onClick={() => exportAs('csv')}>
            {t('statsSettings.exportCsv')}
          </button>
        </li>
      </SettingsGroup>
      <SettingsGroup>
        <li className="settings-row settings-actions">
          <button type="button" className="button" onClick={clear}>
            {t('statsSettings.clear')}
          </button>
        </li>
      </SettingsGroup>
      {status && (
        <p role="status" className="notice">
          {status}
        </p>
      )}
    </AppShell>
  );
}
