// Every screen of the interface at its route. Screens that are not built yet
// show a pending page with their title; a later screen replaces its entry's
// `screen`. Routes not in the table show the not-found screen.

import type { ComponentType } from 'react';
import { Navigate, Route, Routes } from 'react-router';

import { AppLockScreen } from './screens/AppLockScreen';
import { BookScreen } from './library/BookScreen';
import { SearchScreen } from './library/SearchScreen';
import { LibraryScreen } from './screens/LibraryScreen';
import { NotFoundScreen } from './screens/NotFoundScreen';
import { PendingScreen } from './screens/PendingScreen';
import { ReaderScreen } from './screens/ReaderScreen';
import { ReviewScreen } from './screens/ReviewScreen';
import { DictionarySettingsScreen } from './screens/settings/DictionarySettingsScreen';
import { GeneralSettingsScreen } from './screens/settings/GeneralSettingsScreen';
import { GesturesSettingsScreen } from './screens/settings/GesturesSettingsScreen';
import { LearningSettingsScreen } from './screens/settings/LearningSettingsScreen';
import { ModulesSettingsScreen } from './screens/settings/ModulesSettingsScreen';
import { OnboardingScreen } from './screens/settings/OnboardingScreen';
import { PrivacySettingsScreen } from './screens/settings/PrivacySettingsScreen';
import { SettingsHomeScreen } from './screens/settings/SettingsHomeScreen';
import { SrsSettingsScreen } from './screens/settings/SrsSettingsScreen';
import { StatsSettingsScreen } from './screens/settings/StatsSettingsScreen';
import { VocabularySettingsScreen } from './screens/settings/VocabularySettingsScreen';
import { SoonScreen } from './screens/SoonScreen';
import type { PrimaryId } from './shell/navigation';
import { LookupsScreen } from './vocab/LookupsScreen';

export interface RouteEntry {
  /** The route; "/*" at the end also takes every route under it. */
  path: string;
  titleKey: string;
  /** The primary destination the screen belongs to. */
  active?: PrimaryId;
  screen?: ComponentType;
}

export const ROUTES: readonly RouteEntry[] = [
  { path: '/library', titleKey: 'nav.library', active: 'library', screen: LibraryScreen },
  { path: '/library/books', titleKey: 'nav.libraryBooks', active: 'library', screen: LibraryScreen },
  { path: '/book', titleKey: 'routes.book', active: 'library', screen: BookScreen },
  { path: '/reader', titleKey: 'routes.reader', screen: ReaderScreen },
  { path: '/search', titleKey: 'nav.search', active: 'library', screen: SearchScreen },
  { path: '/notebook', titleKey: 'nav.notebook', active: 'learn' },
  { path: '/stats', titleKey: 'nav.stats', active: 'stats' },
  { path: '/audiobooks', titleKey: 'nav.audiobooks', active: 'listen' },
  { path: '/listen', titleKey: 'routes.listen', active: 'listen' },
  { path: '/podcasts', titleKey: 'nav.podcasts', active: 'listen' },
  { path: '/radio', titleKey: 'nav.radio', active: 'listen' },
  { path: '/opds', titleKey: 'nav.discover', active: 'discover' },
  { path: '/news', titleKey: 'nav.news', active: 'discover' },
  { path: '/send', titleKey: 'nav.send', active: 'discover' },
  { path: '/comics', titleKey: 'nav.comics', active: 'discover' },
  { path: '/manga/read', titleKey: 'routes.mangaRead', active: 'discover' },
  { path: '/papers', titleKey: 'nav.papers', active: 'discover' },
  { path: '/review', titleKey: 'nav.review', active: 'learn', screen: ReviewScreen },
  { path: '/study', titleKey: 'nav.study', active: 'learn' },
  { path: '/profile', titleKey: 'nav.learn', active: 'learn' },
  { path: '/lookups', titleKey: 'routes.lookups', active: 'learn', screen: LookupsScreen },
  { path: '/ask', titleKey: 'nav.ask', active: 'learn' },
  { path: '/video', titleKey: 'nav.video', active: 'learn' },
  { path: '/clubs', titleKey: 'nav.social', active: 'social' },
  { path: '/chat', titleKey: 'nav.chat', active: 'social' },
  { path: '/admin/moderation', titleKey: 'routes.moderation', active: 'social' },
  { path: '/login', titleKey: 'routes.login' },
  { path: '/e2ee', titleKey: 'nav.e2ee' },
  { path: '/applock', titleKey: 'nav.applock', screen: AppLockScreen },
  { path: '/onboarding', titleKey: 'routes.onboarding', screen: OnboardingScreen },
  { path: '/settings', titleKey: 'settings.title', screen: SettingsHomeScreen },
  { path: '/settings/general', titleKey: 'settings.general', screen: GeneralSettingsScreen },
  { path: '/settings/privacy', titleKey: 'settings.privacy', screen: PrivacySettingsScreen },
  { path: '/settings/modules', titleKey: 'settings.modules', screen: ModulesSettingsScreen },
  { path: '/settings/learning', titleKey: 'settings.learningLanguages', screen: LearningSettingsScreen },
  { path: '/settings/stats', titleKey: 'settings.readingStats', screen: StatsSettingsScreen },
  { path: '/settings/gestures', titleKey: 'settings.tapZones', screen: GesturesSettingsScreen },
  { path: '/settings/about', titleKey: 'general.about' },
  { path: '/settings/vocabulary', titleKey: 'settings.vocabulary', screen: VocabularySettingsScreen },
  { path: '/settings/srs', titleKey: 'srs.settingsTitle', screen: SrsSettingsScreen },
  { path: '/settings/dictionary', titleKey: 'dictionary.title', screen: DictionarySettingsScreen },
  // The settings screens of features not built yet.
  { path: '/settings/*', titleKey: 'settings.title' },
  { path: '/terms', titleKey: 'routes.terms' },
  { path: '/privacy', titleKey: 'routes.privacy' },
  { path: '/impressum', titleKey: 'routes.impressum' },
  { path: '/soon', titleKey: 'soon.title', screen: SoonScreen },
  { path: '/404', titleKey: 'notFound.title', screen: NotFoundScreen },
];

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<Navigate to="/library" replace />} />
      {/* The window opens the root page by its file name. */}
      <Route path="/index.html" element={<Navigate to="/library" replace />} />
      {ROUTES.map(({ path, titleKey, active, screen: Screen }) => (
        <Route
          key={path}
          path={path}
          element={Screen ? <Screen /> : <PendingScreen titleKey={titleKey} active={active} />}
        />
      ))}
      <Route path="*" element={<NotFoundScreen />} />
    </Routes>
  );
}
