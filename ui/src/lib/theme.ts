import { APP_KEYS } from './storage/appChoices';
import { readText, writeText } from './storage/localStore';

export type Theme = 'light' | 'dark';

// "dark" only when exactly that is stored; anything else, nothing, or an unreadable storage: light.
export function readTheme(): Theme {
  return readText(APP_KEYS.theme) === 'dark' ? 'dark' : 'light';
}

export function applyTheme(theme: Theme = readTheme()): void {
  document.documentElement.setAttribute('data-theme', theme);
}

export function setTheme(theme: Theme): void {
  writeText(APP_KEYS.theme, theme);
  applyTheme(theme);
}
