// The settings record as the core keeps it: typed calls of the store's
// commands and of the pure "settings.*" operations. Validation, defaults and
// every rule about modules and profiles live in the core; this file only
// names the calls.

import { invoke } from '../host/ipc';

export type ModuleId =
  | 'reading'
  | 'language-learning'
  | 'podcasts'
  | 'audiobooks'
  | 'manga'
  | 'news'
  | 'study-texts'
  | 'study'
  | 'academic'
  | 'social'
  | 'sources'
  | 'handwriting'
  | 'rsvp'
  | 'a11y'
  | 'companion'
  | 'ambient';

export type ProfileId =
  | 'reader'
  | 'language-learner'
  | 'listener'
  | 'manga-reader'
  | 'news-reader'
  | 'scripture-study'
  | 'student'
  | 'researcher'
  | 'social'
  | 'custom';

export interface ModuleSettings {
  workspaceProfile: string;
  enabledModules: string[];
}

export interface ModuleInfo {
  id: ModuleId;
  label: string;
  onByDefault: boolean;
  /** Place on the modules screen, from 1; 0 for modules without a switch. */
  switchPosition: number;
}

export interface ProfileInfo {
  id: ProfileId;
  label: string;
  icon: string;
  modules: ModuleId[];
}

export interface SettingsConstants {
  ALL_MODULES: ModuleInfo[];
  ALWAYS_ON_MODULES: ModuleId[];
  DEFAULT_MODULE_SETTINGS: ModuleSettings;
  WORKSPACE_PROFILES: ProfileInfo[];
  LEVEL_ORDER: Record<string, string[]>;
  DAILY_GOAL_OPTIONS: number[];
  LEGACY_SCATTERED_KEYS: string[];
  LEGACY_MODULES_KEY: string;
  SYNCED_SETTING_FIELDS: string[];
}

export interface ProficiencyGoal {
  scheme: string;
  level: string;
}

export interface LearningLanguage {
  targetLang: string;
  startedAt: number;
  nativeLanguage?: string;
  proficiencyGoal?: ProficiencyGoal;
  dailyGoal?: number;
}

export interface ReadingStatsSettings {
  enabled: boolean;
  localOnly: boolean;
  dailyGoalMinutes: number;
  annualBooksGoal: number;
  rolloverHour: number;
  weeklyGrace: number;
  idleTimeoutMs: number;
  pageClampMinMs: number;
  pageClampMaxMs: number;
  sessionGapMs: number;
}

/** The fields screens read and write; the record has more, owned by other features. */
export interface SystemSettings {
  schemaVersion: number;
  modules: ModuleSettings;
  autoMatchMetadata: boolean;
  examplesEnabled: boolean;
  passiveCapture: boolean;
  ratingShareConsent: 'unset' | 'granted' | 'denied';
  learningLanguages: LearningLanguage[];
  locale: string;
  readingStats: ReadingStatsSettings;
  translationHub: { enabled: boolean } & Record<string, unknown>;
  home: Record<string, unknown>;
  librarySearchSort: 'relevance' | 'reading';
  libraryView: Record<string, unknown>;
  rsvp: Record<string, unknown>;
  syncCategories: Record<string, boolean>;
  [field: string]: unknown;
}

/** The fields that screens hold through `useSyncedSetting`. */
export type SyncedField =
  | 'autoMatchMetadata'
  | 'examplesEnabled'
  | 'home'
  | 'librarySearchSort'
  | 'libraryView'
  | 'passiveCapture'
  | 'ratingShareConsent'
  | 'readingStats'
  | 'rsvp'
  | 'syncCategories';

/** What a one-time move changes; see core/settings/legacy_keys.h. */
export interface LegacyMove {
  run: boolean;
  changes: Partial<SystemSettings>;
  setFlag: string | null;
  removeKeys: string[];
}

export const loadSettings = () => invoke<SystemSettings>('settings.load');

/** Merges `partial` over the stored record (in the store's write queue) and answers the result. */
export const updateSettings = (partial: Partial<SystemSettings>) =>
  invoke<SystemSettings>('settings.update', { partial });

export const getFlag = (name: string) => invoke<boolean>('settings.getFlag', { name });
export const setFlag = (name: string) => invoke<null>('settings.setFlag', { name });

// Constant for the life of the page: asked once, asked again only after a failure.
let constants: Promise<SettingsConstants> | null = null;
let base: Promise<SystemSettings> | null = null;

function cached<T>(get: () => Promise<T> | null, set: (p: Promise<T> | null) => void, ask: () => Promise<T>) {
  let pending = get();
  if (!pending) {
    pending = ask();
    set(pending);
    const mine = pending;
    pending.catch(() => {
      if (get() === mine) set(null);
    });
  }
  return pending;
}

export function settingsConstants(): Promise<SettingsConstants> {
  return cached(
    () => constants,
    (p) => {
      constants = p;
    },
    () => invoke<SettingsConstants>('settings.constants'),
  );
}

/** The record with every default (what a field starts as before the stored record loads). */
export function settingsBase(): Promise<SystemSettings> {
  return cached(
    () => base,
    (p) => {
      base = p;
    },
    () => invoke<SystemSettings>('settings.base'),
  );
}

/** Tests only: forgets the constants asked for so far. */
export function resetSettingsCachesForTests(): void {
  constants = null;
  base = null;
}

export const resolveEnabledModules = (settings: ModuleSettings) =>
  invoke<ModuleId[]>('settings.resolveEnabledModules', { settings });
export const applyWorkspaceProfile = (profile: string) =>
  invoke<ModuleSettings>('settings.applyWorkspaceProfile', { profile });
export const setModuleEnabled = (settings: ModuleSettings, module: string, on: boolean) =>
  invoke<ModuleSettings>('settings.setModuleEnabled', { settings, module, on });

export const planScatteredMove = (keys: Record<string, string>, flagSet: boolean, record: SystemSettings) =>
  invoke<LegacyMove>('settings.planScatteredMove', { keys, flagSet, record });
export const planLegacyModulesMove = (keys: Record<string, string>, flagSet: boolean) =>
  invoke<LegacyMove>('settings.planLegacyModulesMove', { keys, flagSet });
