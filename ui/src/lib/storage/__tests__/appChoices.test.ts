import { describe, expect, it } from 'vitest';
import { APP_KEYS, readDetectFine, readPublishDir, writePublishDir } from '../appChoices';

describe('app choices', () => {
  it('keep the publish folder as plain text and remove it when cleared', () => {
    writePublishDir('/home/u/공유');
    expect(localStorage.getItem(APP_KEYS.publishDir)).toBe('/home/u/공유');
    expect(readPublishDir()).toBe('/home/u/공유');
    writePublishDir('');
    expect(localStorage.getItem(APP_KEYS.publishDir)).toBeNull();
    expect(readPublishDir()).toBeNull();
  });

  it('read fine detection as on only for exactly "1"', () => {
    for (const [raw, on] of [['1', true], ['0', false], ['true', false], [null, false]] as const) {
      if (raw === null) localStorage.removeItem(APP_KEYS.detectFine);
      else localStorage.setItem(APP_KEYS.detectFine, raw);
      expect(readDetectFine()).toBe(on);
    }
  });

  it('read no publish folder when local storage throws', () => {
    const original = Storage.prototype.getItem;
    Storage.prototype.getItem = () => {
      throw new Error('denied');
    };
    try {
      expect(readPublishDir()).toBeNull();
    } finally {
      Storage.prototype.getItem = original;
    }
  });
});
