import { describe, expect, it } from 'vitest';
import { defaultPhotoOptions, photoCustomChoice, photoOptionsChoice, photoOutChoice, photoPresetsChoice } from '../choices';

describe('photo choices', () => {
  it('lay stored options over the defaults field by field', () => {
    localStorage.setItem(photoOptionsChoice.key, '{"quality":70}');
    expect(photoOptionsChoice.read()).toStrictEqual({ ...defaultPhotoOptions(), quality: 70 });
    expect(defaultPhotoOptions()).toStrictEqual({
      format: 'jpg', quality: 88, fill: 'white', smart: true, noCrop: false, autoFit: true,
      watermark: null, cutout: false, cutoutBg: 'white',
    });
    localStorage.setItem(photoOptionsChoice.key, '"garbage"');
    expect(photoOptionsChoice.read()).toStrictEqual(defaultPhotoOptions());
  });

  it('give the default presets, no own presets and the default folder for missing or null entries', () => {
    expect(photoPresetsChoice.read()).toStrictEqual(['smartstore_main', 'smartstore_detail']);
    localStorage.setItem(photoPresetsChoice.key, '["coupang_main"]');
    expect(photoPresetsChoice.read()).toStrictEqual(['coupang_main']);
    expect(photoCustomChoice.read()).toStrictEqual([]);
    localStorage.setItem(photoOutChoice.key, 'null');
    expect(photoOutChoice.read()).toBeNull();
    localStorage.setItem(photoOutChoice.key, '"/home/u/out"');
    expect(photoOutChoice.read()).toBe('/home/u/out');
  });

  it('keep own presets that read as presets, with a missing note as empty', () => {
    const own = { id: 'custom-1', group: '직접 만든 규격', label: '500×비율대로', width: 500, height: 0, mode: 'width', maxKb: 0 };
    localStorage.setItem(photoCustomChoice.key, JSON.stringify([own, { id: 'custom-2', width: 'wide' }, 7]));
    expect(photoCustomChoice.read()).toStrictEqual([{ ...own, note: '', fill: null }]);
  });
});
