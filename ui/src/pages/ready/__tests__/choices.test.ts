import { describe, expect, it } from 'vitest';
import { readyOptionsChoice, readyOutChoice } from '../choices';

describe('ready choices', () => {
  it('lay the stored options over their defaults field by field, and default the folder to null', () => {
    localStorage.setItem(readyOptionsChoice.key, '{"pseudonym":true}');
    expect(readyOptionsChoice.read()).toStrictEqual({ mask: true, pseudonym: true, chunkTokens: 1000 });
    expect(readyOutChoice.read()).toBeNull();
  });
});
