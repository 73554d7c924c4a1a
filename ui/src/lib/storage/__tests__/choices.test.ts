import { describe, expect, it } from 'vitest';
import {
  KEYS,
  blurOptionsChoice,
  defaultMaskOptions,
  defaultPhotoOptions,
  maskOptionsChoice,
  photoCustomChoice,
  photoOptionsChoice,
  photoOutChoice,
  photoPresetsChoice,
  readDetectFine,
  readPublishDir,
  readyOptionsChoice,
  tableOptionsChoice,
  writePublishDir,
} from '../choices';

function store(key: string, raw: string | null) {
  if (raw === null) localStorage.removeItem(key);
  else localStorage.setItem(key, raw);
}

describe('stored choices', () => {
  it('take the mask record only when kinds is a list', () => {
    const cases: { raw: string | null; kinds: string[] }[] = [
      { raw: null, kinds: defaultMaskOptions().kinds },
      { raw: 'not json', kinds: defaultMaskOptions().kinds },
      { raw: '{"rrnFull":true}', kinds: defaultMaskOptions().kinds },
      { raw: 'null', kinds: defaultMaskOptions().kinds },
      { raw: '{"kinds":["phone","rrn"],"rrnFull":true,"phoneFull":false,"cardFull":false}', kinds: ['phone', 'rrn'] },
    ];
    for (const c of cases) {
      store(KEYS.maskOptions, c.raw);
      expect(maskOptionsChoice.read().kinds, String(c.raw)).toStrictEqual(c.kinds);
    }
    expect(defaultMaskOptions().kinds).toStrictEqual([
      'rrn', 'phone', 'email', 'card', 'account', 'license', 'passport', 'name', 'address',
    ]);
    store(KEYS.maskOptions, '{"rrnFull":true}');
    expect(maskOptionsChoice.read().rrnFull).toBe(false);
  });

  it('take the table and blur records only when their key field is a boolean', () => {
    store(KEYS.tableOptions, '{"oneSheet":"yes","headerOnce":false}');
    expect(tableOptionsChoice.read()).toStrictEqual({ oneSheet: true, headerOnce: true });
    store(KEYS.tableOptions, '{"oneSheet":false,"headerOnce":false}');
    expect(tableOptionsChoice.read()).toStrictEqual({ oneSheet: false, headerOnce: false });

    store(KEYS.blurOptions, '[1,2]');
    expect(blurOptionsChoice.read()).toStrictEqual({ faces: true, plates: true, people: false, keepAudio: false });
    store(KEYS.blurOptions, '{"faces":false,"plates":false,"people":true,"keepAudio":true}');
    expect(blurOptionsChoice.read()).toStrictEqual({ faces: false, plates: false, people: true, keepAudio: true });
  });

  it('lay the photo and ready records over their defaults field by field', () => {
    store(KEYS.photoOptions, '{"quality":70}');
    expect(photoOptionsChoice.read()).toStrictEqual({ ...defaultPhotoOptions(), quality: 70 });
    expect(defaultPhotoOptions()).toStrictEqual({
      format: 'jpg', quality: 88, fill: 'white', smart: true, noCrop: false, autoFit: true,
      watermark: null, cutout: false, cutoutBg: 'white',
    });
    store(KEYS.photoOptions, '"garbage"');
    expect(photoOptionsChoice.read()).toStrictEqual(defaultPhotoOptions());

    store(KEYS.readyOptions, '{"pseudonym":true}');
    expect(readyOptionsChoice.read()).toStrictEqual({ mask: true, pseudonym: true, chunkTokens: 1000 });
  });

  it('give the default lists and the default output folder for missing or null entries', () => {
    expect(photoPresetsChoice.read()).toStrictEqual(['smartstore_main', 'smartstore_detail']);
    store(KEYS.photoPresets, '["coupang_main"]');
    expect(photoPresetsChoice.read()).toStrictEqual(['coupang_main']);
    expect(photoCustomChoice.read()).toStrictEqual([]);
    store(KEYS.photoOut, 'null');
    expect(photoOutChoice.read()).toBeNull();
    store(KEYS.photoOut, '"/home/u/out"');
    expect(photoOutChoice.read()).toBe('/home/u/out');
  });

  it('store records as JSON text', () => {
    photoOutChoice.write(null);
    expect(localStorage.getItem(KEYS.photoOut)).toBe('null');
    tableOptionsChoice.write({ oneSheet: false, headerOnce: true });
    expect(localStorage.getItem(KEYS.tableOptions)).toBe('{"oneSheet":false,"headerOnce":true}');
  });

  it('keep the publish folder as plain text and remove it when cleared', () => {
    writePublishDir('/home/u/공유');
    expect(localStorage.getItem(KEYS.publishDir)).toBe('/home/u/공유');
    expect(readPublishDir()).toBe('/home/u/공유');
    writePublishDir('');
    expect(localStorage.getItem(KEYS.publishDir)).toBeNull();
    expect(readPublishDir()).toBeNull();
  });

  it('read fine detection as on only for exactly "1"', () => {
    for (const [raw, on] of [['1', true], ['0', false], ['true', false], [null, false]] as const) {
      store(KEYS.detectFine, raw);
      expect(readDetectFine()).toBe(on);
    }
  });

  it('keep working when local storage throws', () => {
    const original = Storage.prototype.getItem;
    Storage.prototype.getItem = () => {
      throw new Error('denied');
    };
    try {
      expect(photoOptionsChoice.read()).toStrictEqual(defaultPhotoOptions());
      expect(readPublishDir()).toBeNull();
    } finally {
      Storage.prototype.getItem = original;
    }
  });
});
