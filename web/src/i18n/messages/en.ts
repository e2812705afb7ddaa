// The English catalogue: the reference every other language follows.

const en: Readonly<Record<string, string>> = {
  'app.title': 'Mirel — read · listen · learn',
  'brand.name': 'Mirel',

  'common.back': 'Back',
  'common.notAvailableYet': 'This screen is not available yet.',

  'shell.skipToContent': 'Skip to content',
  'shell.openCommandPalette': 'Open command palette',
  'shell.primaryNavigation': 'Primary navigation',
  'primary.listen': 'Listen',
  'primary.discover': 'Discover',
  'primary.learn': 'Learn',

  'nav.library': 'My Studio',
  'nav.libraryBooks': 'All books',
  'nav.search': 'Search book contents',
  'nav.notebook': 'Notebook',
  'nav.stats': 'Stats',
  'nav.audiobooks': 'Audiobooks',
  'nav.podcasts': 'Podcasts',
  'nav.radio': 'Radio',
  'nav.discover': 'Online Library',
  'nav.news': 'News',
  'nav.comics': 'Comics',
  'nav.papers': 'Papers',
  'nav.send': 'Send to Mirel',
  'nav.review': 'Review',
  'nav.study': 'Study',
  'nav.video': 'Video',
  'nav.ask': 'Ask your library',
  'nav.learn': 'Profile',
  'nav.social': 'Clubs',
  'nav.chat': 'Chat',
  'nav.e2ee': 'End-to-end encryption',
  'nav.applock': 'App Lock',

  'routes.book': 'Book details',
  'routes.reader': 'Reader',
  'routes.listen': 'Audiobook player',
  'routes.mangaRead': 'Manga',
  'routes.lookups': 'Lookups',
  'routes.moderation': 'Moderation',
  'routes.login': 'Sign in',
  'routes.onboarding': 'Choose your workspace',
  'routes.terms': 'Terms of Service',
  'routes.privacy': 'Privacy Policy',
  'routes.impressum': 'Impressum',
  'settings.title': 'Settings',

  'soon.title': 'Coming soon',
  'soon.body': 'This module is on the way.',

  'notFound.title': 'Page not found',
  'notFound.body': 'There is no screen at this address.',

  'library.emptyTitle': 'No books yet',
  'library.emptyBody': 'Books you add to your library will appear here.',
  'library.version': 'Mirel {version}',

  'statsSettings.booksN': '{n, plural, one {# book} other {# books}}',
};

export default en;
