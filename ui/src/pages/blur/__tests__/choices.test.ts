import { describe, expect, it } from 'vitest';
import { blurOptionsChoice } from '../choices';

describe('blur choices', () => {
  it('take the stored record only when faces is a boolean', () => {
    localStorage.setItem(blurOptionsChoice.key, '[1,2]');
    expect(blurOptionsChoice.read()).toStrictEqual({ faces: true, plates: true, people: false, keepAudio: false });
    localStorage.setItem(blurOptionsChoice.key, '{"faces":false,"plates":false,"people":true,"keepAudio":true}');
    expect(blurOptionsChoice.read()).toStrictEqual({ faces: false, plates: false, people: true, keepAudio: true });
  });
});
