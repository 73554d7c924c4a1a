import { readText, removeKey, writeText } from './localStore';

// The choices of the frame and the store, kept as plain text.

export const APP_KEYS = {
  theme: 'velmora-theme',
  publishDir: 'velmora.publishDir',
  detectFine: 'velmora.detectFine',
} as const;

export function readPublishDir(): string | null {
  const value = readText(APP_KEYS.publishDir);
  return value === null || value === '' ? null : value;
}

export function writePublishDir(dir: string | null): void {
  if (dir) writeText(APP_KEYS.publishDir, dir);
  else removeKey(APP_KEYS.publishDir);
}

export function readDetectFine(): boolean {
  return readText(APP_KEYS.detectFine) === '1';
}

export function writeDetectFine(on: boolean): void {
  writeText(APP_KEYS.detectFine, on ? '1' : '0');
}
