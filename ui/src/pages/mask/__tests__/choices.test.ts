import { describe, expect, it } from 'vitest';
import { defaultMaskOptions, maskOptionsChoice } from '../choices';

describe('mask choices', () => {
  it('take the stored record only when kinds is a list', () => {
    const cases: { raw: string | null; kinds: string[] }[] = [
      { raw: null, kinds: defaultMaskOptions().kinds },
      { raw: 'not json', kinds: defaultMaskOptions().kinds },
      { raw: '{"rrnFull":true}', kinds: defaultMaskOptions().kinds },
      { raw: 'null', kinds: defaultMaskOptions().kinds },
      { raw: '{"kinds":["phone","rrn"],"rrnFull":true,"phoneFull":false,"cardFull":false}', kinds: ['phone', 'rrn'] },
    ];
    for (const c of cases) {
      if (c.raw === null) localStorage.removeItem(maskOptionsChoice.key);
      else localStorage.setItem(maskOptionsChoice.key, c.raw);
      expect(maskOptionsChoice.read().kinds, String(c.raw)).toStrictEqual(c.kinds);
    }
    expect(defaultMaskOptions().kinds).toStrictEqual([
      'rrn', 'phone', 'email', 'card', 'account', 'license', 'passport', 'name', 'address',
    ]);
    localStorage.setItem(maskOptionsChoice.key, '{"rrnFull":true}');
    expect(maskOptionsChoice.read().rrnFull).toBe(false);
  });
});
