// Test support: a host that keeps a settings record in memory and answers the
// store's commands. The constants and the base record were captured from the
// core (`mirel-cli call settings.constants`, `settings.base`). The pure module
// operations are answered only as far as the tests of the interface need;
// their rules are tested in the core.

import base from './testdata/base.json';
import constants from './testdata/constants.json';
import type { ModuleSettings, SystemSettings } from './settings-store';

export interface FakeSettingsHost {
  record: SystemSettings;
  flags: Set<string>;
  /** Every command asked, with its arguments, in order. */
  calls: { command: string; args: Record<string, unknown> }[];
  /** The answer to a settings or prefs command, or undefined for any other. */
  answer(command: string, args: Record<string, unknown>): unknown;
}

const ALWAYS_ON = constants.ALWAYS_ON_MODULES;
const ORDER = constants.ALL_MODULES.map((m) => m.id);

function inOrder(modules: readonly string[]): string[] {
  const set = new Set([...ALWAYS_ON, ...modules]);
  return ORDER.filter((id) => set.has(id));
}

function profileOf(modules: readonly string[]): string {
  const key = JSON.stringify(inOrder(modules));
  for (const id of constants.PROFILE_MATCH_ORDER) {
    const p = constants.WORKSPACE_PROFILES.find((w) => w.id === id)!;
    if (JSON.stringify(p.modules) === key) return id;
  }
  return 'custom';
}

export function fakeSettingsHost(stored: Partial<SystemSettings> = {}, flags: string[] = []): FakeSettingsHost {
  const host: FakeSettingsHost = {
    record: { ...structuredClone(base), ...structuredClone(stored) } as SystemSettings,
    flags: new Set(flags),
    calls: [],
    answer(command, args) {
      host.calls.push({ command, args });
      switch (command) {
        case 'settings.constants':
          return structuredClone(constants);
        case 'settings.base':
          return structuredClone(base);
        case 'settings.load':
          return structuredClone(host.record);
        case 'settings.update':
          host.record = { ...host.record, ...structuredClone(args.partial as object) };
          return structuredClone(host.record);
        case 'settings.getFlag':
          return host.flags.has(args.name as string);
        case 'settings.setFlag':
          host.flags.add(args.name as string);
          return null;
        case 'settings.resolveEnabledModules':
          return inOrder((args.settings as ModuleSettings).enabledModules);
        case 'settings.applyWorkspaceProfile': {
          const p = constants.WORKSPACE_PROFILES.find((w) => w.id === args.profile);
          return { workspaceProfile: args.profile, enabledModules: p ? p.modules : ['reading'] };
        }
        case 'settings.setModuleEnabled': {
          const from = inOrder((args.settings as ModuleSettings).enabledModules);
          const modules = args.on
            ? inOrder([...from, args.module as string])
            : from.filter((m) => m !== args.module || ALWAYS_ON.includes(m));
          return { workspaceProfile: profileOf(modules), enabledModules: modules };
        }
        case 'settings.planScatteredMove':
          return { run: !args.flagSet, changes: {}, setFlag: 'legacyScattered', removeKeys: [] };
        case 'settings.planLegacyModulesMove':
          return { run: false, changes: {}, setFlag: null, removeKeys: [] };
        case 'prefs.set':
        case 'prefs.remove':
          return null;
        default:
          return undefined;
      }
    },
  };
  return host;
}
