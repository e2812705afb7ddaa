// Lint rules for the interface: typescript-eslint's strict, type-checked set,
// the hooks rules, no import cycles, and the tiers the folders keep.

import js from '@eslint/js';
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const REACT = ['react', 'react-dom', 'react-dom/*', 'react-router', 'react-router/*'];

// Pure tiers: nothing here renders, so none of it may reach React or a folder
// that does. `allowed` are the other folders under src/ a tier may import.
const PURE_TIERS = [
  { folder: 'reader/engine', allowed: [], why: 'the reader engine drives the pages by itself' },
  { folder: 'host', allowed: [], why: 'the host bridge is the lowest tier' },
  { folder: 'platform', allowed: ['host'], why: 'platform services sit on the host bridge alone' },
];

// Folder pairs whose direction is fixed: `lower` never imports `upper`.
const FOLDER_ORDER = [
  { lower: 'settings', upper: 'app' },
  { lower: 'shell', upper: 'app' },
  { lower: 'lookup', upper: 'vocab' },
];

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/', 'public/'] },
  js.configs.recommended,
  tseslint.configs.strict,
  tseslint.configs.stylisticTypeChecked,
  // The classic hooks rules; the compiler rules of the recommended set judge
  // code for a compiler this bundle does not use.
  {
    plugins: { 'react-hooks': reactHooks },
    rules: { 'react-hooks/rules-of-hooks': 'error', 'react-hooks/exhaustive-deps': 'error' },
  },
  {
    languageOptions: {
      parserOptions: {
        projectService: { allowDefaultProject: ['eslint.config.js', 'scripts/*.mjs'] },
        tsconfigRootDir: import.meta.dirname,
      },
      globals: { ...globals.browser },
    },
    plugins: { 'import-x': importX },
    settings: {
      // Without these the import rules read no TypeScript module and see no cycle.
      'import-x/extensions': ['.ts', '.tsx', '.js', '.mjs'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js', '.mjs', '.json'] })],
    },
    rules: {
      // With noUncheckedIndexedAccess on, `!` is how code says an index or a
      // map key is known to be present; the alternatives are casts or checks
      // that can never fail.
      '@typescript-eslint/no-non-null-assertion': 'off',
      // From the type-checked set: promises that nobody awaits or that land where a
      // plain callback is expected are where errors go missing.
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': 'error',
      // As the compiler's noUnusedParameters: a leading underscore marks a name kept for its place.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', ignoreRestSiblings: true },
      ],
      // An empty arrow is how a callback or a rejection is ignored on purpose.
      '@typescript-eslint/no-empty-function': ['error', { allow: ['arrowFunctions'] }],
      // `||` on strings and booleans lets an empty string or false fall through on purpose.
      '@typescript-eslint/prefer-nullish-coalescing': ['error', { ignorePrimitives: { string: true, boolean: true } }],
      // From the type-checked strict set, which the code is being brought to
      // rule by rule: a method passed on without its object loses `this`.
      '@typescript-eslint/unbound-method': 'error',
      // `() => setOpen(false)` is the usual shape of a callback; a void result
      // passed through an arrow's shorthand body is not mistaken for a value.
      '@typescript-eslint/no-confusing-void-expression': ['error', { ignoreArrowShorthand: true }],
      'import-x/no-cycle': ['error', { ignoreExternal: true }],
      'import-x/no-restricted-paths': [
        'error',
        {
          zones: [
            ...PURE_TIERS.map(({ folder, allowed, why }) => ({
              target: `./src/${folder}`,
              from: './src',
              except: [`./${folder}`, ...allowed.map((a) => `./${a}`)],
              message: `${why}: it imports only from itself${allowed.length ? ` and ${allowed.join(', ')}` : ''}.`,
            })),
            ...FOLDER_ORDER.map(({ lower, upper }) => ({
              target: `./src/${lower}`,
              from: `./src/${upper}`,
              message: `${lower} sits below ${upper}: move what both need into ${lower} or a module below it.`,
            })),
          ],
        },
      ],
    },
  },
  {
    files: PURE_TIERS.map(({ folder }) => `src/${folder}/**`),
    ignores: ['**/*.test.ts', '**/*.test.tsx'],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [{ group: REACT, message: 'Pure tiers render nothing and import no React.' }] },
      ],
    },
  },
  {
    // The page side of this file drives the engine bundle through untyped page
    // globals (window.MirelEngine, window.handle) and reads internals no public
    // type names; typing them is left for a pass of its own.
    files: ['e2e/reader-engine.test.ts'],
    rules: { '@typescript-eslint/no-explicit-any': 'off' },
  },
  {
    files: ['e2e/**', 'scripts/**', 'vite.config.ts', 'vitest.e2e.config.ts', 'eslint.config.js'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    files: ['**/*.js', '**/*.mjs'],
    extends: [tseslint.configs.disableTypeChecked],
  },
);
