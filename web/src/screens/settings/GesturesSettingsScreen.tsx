// "/settings/gestures": binds the reader's nine tap areas to actions. Every
// change is saved at once.

import { useState } from 'react';

import { useI18n } from '../../i18n/I18nProvider';
import {
  DEFAULT_TAP_CELLS,
  loadTapZones,
  saveTapZones,
  TAP_ACTIONS,
  type TapAction,
  type TapZoneGrid,
} from '../../reader/tap-zones';
import { AppShell } from '../../shell/AppShell';
import { SettingsGroup, SettingsSwitch } from './controls';

export function GesturesSettingsScreen() {
  const { t } = useI18n();
  const [grid, setGrid] = useState<TapZoneGrid>(() => loadTapZones());

  const change = (next: TapZoneGrid) => {
    setGrid(next);
    saveTapZones(next);
  };
  const setCell = (cell: number, action: TapAction) =>
    change({ ...grid, cells: grid.cells.map((a, i) => (i === cell ? action : a)) });

  return (
    <AppShell title={t('tapZones.title')} back="/settings" width="reading">
      <p className="settings-intro">{t('tapZones.intro')}</p>
      <SettingsGroup>
        <SettingsSwitch
          label={t('tapZones.switch')}
          description={t('tapZones.switchHint')}
          checked={grid.enabled}
          onChange={(on) => change({ ...grid, enabled: on })}
        />
      </SettingsGroup>
      <div
        role="group"
        aria-label={t('tapZones.grid')}
        aria-disabled={!grid.enabled}
        className="tap-grid"
        style={{
          display: 'grid',
          gridTemplateColumns: 'repeat(3, 1fr)',
          gap: '0.5rem',
          opacity: grid.enabled ? 1 : 0.5,
        }}
      >
        {grid.cells.map((action, cell) => (
          <label key={cell} className="tap-cell">
            <span aria-hidden="true">{t(`tapZones.cell.${cell}`)}</span>
            <select
              aria-label={t(`tapZones.cell.${cell}`)}
              value={action}
              disabled={!grid.enabled}
              onChange={(e) => setCell(cell, e.target.value as TapAction)}
            >
              {TAP_ACTIONS.map((a) => (
                <option key={a} value={a}>
                  {t(`tapZones.action.${a}`)}
                </option>
              ))}
            </select>
          </label>
        ))}
      </div>
      <button type="button" disabled={!grid.enabled} onClick={() => change({ ...grid, cells: [...DEFAULT_TAP_CELLS] })}>
        {t('tapZones.reset')}
      </button>
      <p className="settings-hint">{t('tapZones.footer')}</p>
    </AppShell>
  );
}
