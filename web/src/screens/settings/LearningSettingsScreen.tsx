// "/settings/learning": the languages the person is learning, each with a
// daily review goal and a proficiency target. Every change is saved at once.

import { useCallback, useEffect, useRef, useState } from 'react';

import { useI18n } from '../../i18n/I18nProvider';
import {
  commonLearningLangs,
  languageName,
  loadLearningLanguages,
  normalizeLangCode,
  removeLearningLanguage,
  saveLearningLanguages,
  schemeForLang,
  upsertLearningLanguage,
} from '../../settings/learning-languages';
import { settingsConstants, type LearningLanguage } from '../../settings/settings-store';
import { AppShell } from '../../shell/AppShell';
import { withCurrent, type Choice } from './controls';

interface Options {
  dailyGoals: readonly number[];
  levels: Readonly<Record<string, readonly string[]>>;
  /** The offered languages as [code, normalised code]. */
  offered: readonly (readonly [string, string])[];
}

function useLearningOptions(): Options | null {
  const [options, setOptions] = useState<Options | null>(null);
  useEffect(() => {
    // An object, so that the check after the awaits reads the flag the cleanup sets.
    const run = { current: true };
    (async () => {
      const c = await settingsConstants();
      const offered = await Promise.all(
        (await commonLearningLangs()).map(async (code) => [code, await normalizeLangCode(code)] as const),
      );
      if (run.current) setOptions({ dailyGoals: c.DAILY_GOAL_OPTIONS, levels: c.LEVEL_ORDER, offered });
    })().catch(() => {});
    return () => {
      run.current = false;
    };
  }, []);
  return options;
}

// The proficiency scheme of each language in the list, asked once per language.
function useSchemes(list: readonly LearningLanguage[] | null): Readonly<Record<string, string>> {
  const [schemes, setSchemes] = useState<Record<string, string>>({});
  useEffect(() => {
    let current = true;
    for (const { targetLang } of list ?? []) {
      if (schemes[targetLang]) continue;
      schemeForLang(targetLang).then(
        (scheme) => current && setSchemes((s) => ({ ...s, [targetLang]: scheme })),
        () => {},
      );
    }
    return () => {
      current = false;
    };
  }, [list, schemes]);
  return schemes;
}

export function LearningSettingsScreen() {
  const { t, locale } = useI18n();
  const [list, setList] = useState<LearningLanguage[] | null>(null);
  const options = useLearningOptions();
  const schemes = useSchemes(list);
  const latest = useRef<LearningLanguage[]>([]);
  const changes = useRef<Promise<void>>(Promise.resolve());

  useEffect(() => {
    let current = true;
    loadLearningLanguages().then(
      (loaded) => {
        if (!current) return;
        latest.current = loaded;
        setList(loaded);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  // Changes run one after another, each from the list the one before left.
  const change = useCallback((next: (from: LearningLanguage[]) => Promise<LearningLanguage[]>) => {
    const run = changes.current.then(async () => {
      const edited = await next(latest.current);
      latest.current = edited;
      setList(edited);
      const saved = await saveLearningLanguages(edited);
      latest.current = saved;
      setList(saved);
    });
    changes.current = run.catch(() => {});
  }, []);

  const add = (code: string) => {
    if (code) change((from) => upsertLearningLanguage(from, { targetLang: code, startedAt: Date.now() }));
  };
  const remove = (code: string) => {
    if (window.confirm(t('learning.removeConfirm'))) change((from) => removeLearningLanguage(from, code));
  };
  // Applied to the entry as the changes before this one left it.
  const edit = (code: string, patch: (e: LearningLanguage) => void) => {
    change(async (from) => {
      const entry = from.find((e) => e.targetLang === code);
      if (!entry) return from;
      const edited = { ...entry };
      patch(edited);
      return upsertLearningLanguage(from, edited);
    });
  };

  const inList = new Set((list ?? []).map((e) => e.targetLang));
  const addable = (options?.offered ?? []).filter(([, normalized]) => !inList.has(normalized));

  return (
    <AppShell title={t('settings.learningLanguages')} back="/settings" width="reading">
      <p className="settings-note">{t('learning.intro')}</p>
      {list?.length === 0 && <p className="notice">{t('learning.empty')}</p>}
      <ul className="learning-cards">
        {(list ?? []).map((entry) => {
          const scheme = schemes[entry.targetLang];
          const goals: Choice[] = [
            { value: '', label: t('common.none') },
            ...withCurrent(options?.dailyGoals ?? [], entry.dailyGoal).map((n) => ({
              value: String(n),
              label: t('learning.perDay', { n }),
            })),
          ];
          const levels: Choice[] = [
            { value: '', label: t('common.none') },
            ...(scheme ? (options?.levels[scheme] ?? []) : []).map((level) => ({
              value: level,
              label: t('learning.level', { scheme, level }),
            })),
          ];
          const name = languageName(entry.targetLang, locale);
          return (
            <li key={entry.targetLang} className="learning-card" aria-label={name}>
              <div className="learning-card-head">
                <h2>{name}</h2>
                <button type="button" className="button" onClick={() => remove(entry.targetLang)}>
                  {t('learning.remove')}
                </button>
              </div>
              <label>
                {t('learning.dailyGoal')}{' '}
                <select
                  key={goals.length}
                  value={entry.dailyGoal === undefined ? '' : String(entry.dailyGoal)}
                  onChange={(e) => {
                    const value = e.currentTarget.value;
                    edit(entry.targetLang, (x) => {
                      if (value) x.dailyGoal = Number(value);
                      else delete x.dailyGoal;
                    });
                  }}
                >
                  {goals.map((c) => (
                    <option key={c.value} value={c.value}>
                      {c.label}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                {t('learning.proficiency')}{' '}
                {/* Made anew once the scheme's levels are known, so the stored level shows. */}
                <select
                  key={levels.length}
                  value={entry.proficiencyGoal?.level ?? ''}
                  disabled={!scheme}
                  onChange={(e) => {
                    const level = e.currentTarget.value;
                    edit(entry.targetLang, (x) => {
                      if (level && scheme) x.proficiencyGoal = { scheme, level };
                      else delete x.proficiencyGoal;
                    });
                  }}
                >
                  {levels.map((c) => (
                    <option key={c.value} value={c.value}>
                      {c.label}
                    </option>
                  ))}
                </select>
              </label>
            </li>
          );
        })}
      </ul>
      <label className="learning-add">
        {t('learning.add')}{' '}
        <select value="" disabled={list === null || options === null} onChange={(e) => add(e.currentTarget.value)}>
          <option value="">{t('learning.choose')}</option>
          {addable.map(([code, normalized]) => (
            <option key={code} value={normalized}>
              {languageName(code, locale)}
            </option>
          ))}
        </select>
      </label>
    </AppShell>
  );
}
