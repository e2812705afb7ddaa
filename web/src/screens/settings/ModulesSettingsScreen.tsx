// "/settings/modules": one switch per module that has one, in module order.

import { useEffect, useState } from 'react';

import { useI18n } from '../../i18n/I18nProvider';
import { useModuleSettings } from '../../settings/ModuleSettingsProvider';
import { settingsConstants, type ModuleId, type ModuleInfo } from '../../settings/settings-store';
import { AppShell } from '../../shell/AppShell';
import { SettingsGroup, SettingsSwitch } from './controls';

function useSwitchableModules(): readonly ModuleInfo[] {
  const [modules, setModules] = useState<readonly ModuleInfo[]>([]);
  useEffect(() => {
    let current = true;
    settingsConstants().then(
      (c) => {
        if (!current) return;
        const switchable = c.ALL_MODULES.filter((m) => m.switchPosition > 0);
        setModules(switchable.sort((a, b) => a.switchPosition - b.switchPosition));
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);
  return modules;
}

export function ModulesSettingsScreen() {
  const { t } = useI18n();
  const { enabled, isModuleEnabled, toggleModule } = useModuleSettings();
  const modules = useSwitchableModules();
  // A switch shows its new position while the change is being applied.
  const [pending, setPending] = useState<Readonly<Record<string, boolean>>>({});
  const toggle = (module: ModuleId, on: boolean) => {
    setPending((p) => ({ ...p, [module]: on }));
    void toggleModule(module, on).finally(() =>
      setPending(({ [module]: mine, ...rest }) => (mine === on ? rest : { ...rest, [module]: mine! })),
    );
  };
  return (
    <AppShell title={t('settings.modules')} back="/settings" width="reading">
      <SettingsGroup>
        {modules.map((m) => (
          <SettingsSwitch
            key={m.id}
            label={t(`module.${m.id}`)}
            checked={pending[m.id] ?? (enabled ? isModuleEnabled(m.id) : undefined)}
            onChange={(on) => toggle(m.id, on)}
          />
        ))}
      </SettingsGroup>
      <p className="settings-note">{t('modules.hint')}</p>
    </AppShell>
  );
}
