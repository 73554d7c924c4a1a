import { describe, expect, it } from 'vitest';
import { blurOptionsChoice, shownOptions } from '../choices';

describe('blur choices', () => {
  it('take the stored record only when faces is a boolean, and faces only when the user chose it', () => {
    const defaults = { faces: true, plates: true, people: false, keepAudio: false, facesChosen: true };
    const cases: { name: string; stored: string; read: typeof defaults }[] = [
      { name: 'not a record', stored: '[1,2]', read: defaults },
      {
        name: 'faces chosen off',
        stored: '{"faces":false,"plates":false,"people":true,"keepAudio":true,"facesChosen":true}',
        read: { faces: false, plates: false, people: true, keepAudio: true, facesChosen: true },
      },
      {
        // An older page stored faces off by itself while the face model was missing.
        name: 'faces off without the mark',
        stored: '{"faces":false,"plates":false,"people":true,"keepAudio":true}',
        read: { faces: true, plates: false, people: true, keepAudio: true, facesChosen: true },
      },
    ];
    for (const c of cases) {
      localStorage.setItem(blurOptionsChoice.key, c.stored);
      expect(blurOptionsChoice.read(), c.name).toStrictEqual(c.read);
    }
  });

  it('show faces off while the face model is missing and send no mark', () => {
    const stored = { faces: true, plates: false, people: true, keepAudio: false, facesChosen: true };
    expect(shownOptions(stored, true)).toStrictEqual({ faces: false, plates: false, people: true, keepAudio: false });
    expect(shownOptions(stored, false)).toStrictEqual({ faces: true, plates: false, people: true, keepAudio: false });
  });
});
