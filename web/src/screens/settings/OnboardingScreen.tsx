// "/onboarding": the workspace choice. Choosing a card applies its profile
// and opens the library.

import { useEffect, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';

import { useI18n } from '../../i18n/I18nProvider';
import { useModuleSettings } from '../../settings/ModuleSettingsProvider';
import { settingsConstants, type ModuleId, type ProfileInfo } from '../../settings/settings-store';
import { BrandMark } from '../../shell/BrandMark';

// The cards offer every profile but the last, "custom", which is what
// switching single modules leads to.
const OFFERED_PROFILES = 9;

const ICONS: Readonly<Record<string, string>> = {
  library: '📚',
  translate: '文',
  headphones: '🎧',
  columns: '▥',
  news: '📰',
  bookmark: '🔖',
  learn: '🎓',
  search: '🔍',
  person: '👤',
  settings: '⚙',
};

export function OnboardingScreen() {
  const { t } = useI18n();
  const navigate = useNavigate();
  const location = useLocation();
  const { settings, setProfile } = useModuleSettings();
  const [profiles, setProfiles] = useState<readonly ProfileInfo[]>([]);
  const [alwaysOn, setAlwaysOn] = useState<readonly ModuleId[]>([]);

  useEffect(() => {
    let current = true;
    settingsConstants().then(
      (c) => {
        if (!current) return;
        setProfiles(c.WORKSPACE_PROFILES.slice(0, OFFERED_PROFILES));
        setAlwaysOn(c.ALWAYS_ON_MODULES);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  // The first page of a window has nowhere to go back to but the library.
  const goBack = () => void (location.key === 'default' ? navigate('/library') : navigate(-1));
  const choose = async (profile: string) => {
    await setProfile(profile);
    void navigate('/library');
  };
  const moduleLine = (p: ProfileInfo) => {
    const own = p.modules.filter((m) => !alwaysOn.includes(m));
    return own.length > 0 ? own.map((m) => t(`module.${m}`)).join(' · ') : t('onboarding.readingOnly');
  };

  return (
    <main className="onboarding" id="mirel-main">
      <button type="button" className="shell-back" onClick={goBack}>
        <span aria-hidden="true">‹</span> {t('common.back')}
      </button>
      <div className="onboarding-brand">
        <BrandMark />
        <span className="brand-name">{t('brand.name')}</span>
      </div>
      <h1>{t('onboarding.title')}</h1>
      <p className="onboarding-subtitle">{t('onboarding.subtitle')}</p>
      <ul className="profile-cards">
        {profiles.map((p) => {
          const isCurrent = settings?.workspaceProfile === p.id;
          return (
            <li key={p.id}>
              <button
                type="button"
                className="profile-card"
                aria-pressed={isCurrent}
                data-profile={p.id}
                onClick={() => void choose(p.id)}
              >
                <span className="profile-icon" data-icon={p.icon} aria-hidden="true">
                  {ICONS[p.icon] ?? ''}
                </span>
                <span className="profile-label">{t(`profile.${p.id}`)}</span>
                <span className="profile-modules">{moduleLine(p)}</span>
              </button>
            </li>
          );
        })}
      </ul>
      <p className="onboarding-footer">{t('onboarding.footer')}</p>
    </main>
  );
}
