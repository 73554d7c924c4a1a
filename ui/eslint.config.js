import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';

const pageIds =
  'workspace|mask|table|count|blur|photo|ready|camera|cctv|batch|ledger|history|models|settings';

// Commands are sent from lib/api only, and lib/events is the only subscriber to host events.
const bridgePatterns = [
  {
    group: ['**/ipc/invoke', '**/ipc/bridge'],
    importNames: ['invoke', 'postCommand'],
    message: 'Commands go through the typed wrappers in lib/api.',
  },
  {
    group: ['**/ipc/bridge', '**/api/shell'],
    importNames: ['connectHostEvents', 'eventListen', 'eventUnlisten'],
    message: 'Subscribe to host events through lib/events.',
  },
];

export default tseslint.config(
  { ignores: ['dist', 'node_modules'] },
  {
    files: ['src/**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      '@typescript-eslint/no-explicit-any': 'error',
      '@typescript-eslint/no-non-null-assertion': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/lib/api/**', 'src/lib/ipc/**', 'src/lib/events/**'],
    rules: {
      '@typescript-eslint/no-restricted-imports': ['error', { patterns: bridgePatterns }],
    },
  },
  {
    // Shared layers never reach into pages.
    files: ['src/lib/**/*.{ts,tsx}', 'src/components/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': ['error', { patterns: [{ group: ['**/pages/**', '**/app/**'], message: 'lib/ and components/ must not import pages or the frame.' }] }],
    },
  },
  {
    // Components are presentational: props in, callbacks out. They may name the types they show.
    files: ['src/components/**/*.{ts,tsx}'],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        {
          patterns: [
            ...bridgePatterns,
            {
              group: ['**/lib/api/**', '**/lib/events/**', '**/lib/ipc/**', '**/lib/store/**'],
              allowTypeImports: true,
              message: 'Components send no commands, subscribe to nothing and read no store: pass data and callbacks in.',
            },
          ],
        },
      ],
    },
  },
  {
    // Pages never import from one another; code needed twice moves to components/ or lib/.
    files: ['src/pages/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': ['error', { patterns: [{ regex: `^(\\.\\./)+(${pageIds})(/|$)`, message: 'Pages never import from one another.' }] }],
    },
  },
);
