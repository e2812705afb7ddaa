// The learning languages of the settings record. The list rules
// (normalising, finding, adding, removing, schemes and levels) are the
// core's; this file calls them and names languages for people.

import { invoke } from '../host/ipc';
import { ensureScatteredMigrated } from './one-time-moves';
import { loadSettings, updateSettings, type LearningLanguage } from './settings-store';

let commonLearningLangs_: Promise<string[]> | null = null;

/** The languages offered to add, in order (the language engine's list), asked once per page. */
export function commonLearningLangs(): Promise<string[]> {
  commonLearningLangs_ ??= invoke<{ COMMON_LEARNING_LANGS: string[] }>('lang.constants').then(
    (c) => c.COMMON_LEARNING_LANGS,
  );
  commonLearningLangs_.catch(() => {
    commonLearningLangs_ = null;
  });
  return commonLearningLangs_;
}

export async function loadLearningLanguages(): Promise<LearningLanguage[]> {
  await ensureScatteredMigrated();
  return (await loadSettings()).learningLanguages;
}

/** Normalises the list, stores it, and answers what was stored. */
export async function saveLearningLanguages(list: readonly LearningLanguage[], now = Date.now()) {
  const normalized = await invoke<LearningLanguage[]>('settings.normalizeLearningLanguages', {
    value: list,
    now,
  });
  const record = await updateSettings({ learningLanguages: normalized });
  return record.learningLanguages;
}

export const findLearningLanguage = (list: readonly LearningLanguage[], code: string) =>
  invoke<LearningLanguage | null>('settings.findLearningLanguage', { list, code });

export const upsertLearningLanguage = (
  list: readonly LearningLanguage[],
  entry: Partial<LearningLanguage>,
  now = Date.now(),
) => invoke<LearningLanguage[]>('settings.upsertLearningLanguage', { list, entry, now });

export const removeLearningLanguage = (list: readonly LearningLanguage[], code: string) =>
  invoke<LearningLanguage[]>('settings.removeLearningLanguage', { list, code });

export const schemeForLang = (code: string) => invoke<string>('settings.schemeForLang', { code });

export const normalizeLangCode = (code: string) => invoke<string>('lang.normalizeLangCode', { code });

/**
 * A language's name from the platform's display names: in Chinese when the
 * interface language is "zh", else in English; the code in upper case when
 * the platform knows no name.
 */
export function languageName(code: string, locale: string): string {
  try {
    const names = new Intl.DisplayNames([locale === 'zh' ? 'zh' : 'en'], { type: 'language', fallback: 'none' });
    const name = names.of(code);
    if (name) return name;
  } catch {
    // An ill-formed code has no name.
  }
  return code.toUpperCase();
}
