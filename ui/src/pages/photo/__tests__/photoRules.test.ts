import { describe, expect, it } from 'vitest';
import type { PreviewResult } from '../../../lib/api/photo';
import type { JsonValue } from '../../../lib/ipc/json';
import { samplePreset } from '../../../test/photo';
import { defaultPhotoOptions } from '../choices';
import {
  addPaths,
  buildCustomPreset,
  cropBehaviour,
  cropNote,
  endNotice,
  formatSize,
  groupPresets,
  isPhotoPath,
  presetLine,
  splitDropped,
  resultFacts,
  watermarkOf,
  withCropBehaviour,
  type Watermark,
} from '../photoRules';

const preset = samplePreset;

const result = (over: Partial<PreviewResult> = {}): PreviewResult => ({
  dataUrl: 'data:image/jpeg;base64,AA==',
  width: 1000,
  height: 1000,
  bytes: 153600,
  quality: 88,
  overLimit: false,
  srcWidth: 3000,
  srcHeight: 1000,
  cropLoss: 0.6667,
  cropped: false,
  noSubject: null,
  ...over,
});

describe('photo rules', () => {
  it('takes dropped photos and folders in order and refuses other files', () => {
    expect(splitDropped(['/p/a.JPG', '/p/run.py', '/p/사진.2024', '/p/notes', '/p/b.heic'], ['/p/사진.2024'])).toStrictEqual({
      taken: ['/p/a.JPG', '/p/사진.2024', '/p/b.heic'],
      refused: ['/p/run.py', '/p/notes'],
    });
  });

  it('derives the crop behaviour from the options and sets both flags back', () => {
    const base = defaultPhotoOptions();
    const rows = [
      { noCrop: true, autoFit: true, behaviour: 'fit' },
      { noCrop: false, autoFit: true, behaviour: 'auto' },
      { noCrop: false, autoFit: false, behaviour: 'crop' },
    ] as const;
    for (const row of rows) {
      expect(cropBehaviour({ ...base, noCrop: row.noCrop, autoFit: row.autoFit })).toBe(row.behaviour);
      const set = withCropBehaviour({ ...base, noCrop: !row.noCrop }, row.behaviour);
      expect(cropBehaviour(set)).toBe(row.behaviour);
    }
    expect(withCropBehaviour(base, 'fit')).toMatchObject({ noCrop: true, autoFit: false });
    expect(withCropBehaviour(base, 'crop')).toMatchObject({ noCrop: false, autoFit: false });
  });

  it('describes presets by behaviour and cap, and groups own presets under their heading', () => {
    expect(presetLine(preset(), 'fit')).toBe('자르지 않고 바탕 채우기 · 2.0MB 이하');
    expect(presetLine(preset(), 'auto')).toBe('자르기 (많이 잘리면 바탕 채우기) · 2.0MB 이하');
    expect(presetLine(preset({ maxKb: 500 }), 'crop')).toBe('꽉 채워 자르기 · 500KB 이하');
    expect(presetLine(preset({ mode: 'width', maxKb: 0 }), 'fit')).toBe('가로 맞추기');
    expect(formatSize(1048575)).toBe('1024KB');
    expect(formatSize(1048576)).toBe('1.0MB');
    const groups = groupPresets([preset(), preset({ id: 'c', group: '' }), preset({ id: 'd' })]);
    expect(groups.map(([g, ps]) => [g, ps.map((p) => p.id)])).toStrictEqual([
      ['네이버 스마트스토어', ['smartstore_main', 'd']],
      ['직접 만든 규격', ['c']],
    ]);
  });

  it('builds own presets: free height for width and long, default label, and refuses small sides', () => {
    const wide = buildCustomPreset({ label: '  ', width: 500, height: 700, mode: 'width', maxKb: 0 }, 42);
    expect(wide).toStrictEqual({
      id: 'custom-42',
      group: '직접 만든 규격',
      label: '500×비율대로',
      width: 500,
      height: 0,
      mode: 'width',
      maxKb: 0,
      note: '가로 맞추기',
      fill: null,
    });
    expect(buildCustomPreset({ label: ' 오픈마켓 ', width: 800, height: 600, mode: 'crop', maxKb: 300 }, 1)).toMatchObject({
      label: '오픈마켓',
      height: 600,
    });
    expect(buildCustomPreset({ label: '', width: 10, height: 500, mode: 'width', maxKb: 0 }, 1)).toBeNull();
    expect(buildCustomPreset({ label: '', width: 500, height: 15, mode: 'fit', maxKb: 0 }, 1)).toBeNull();
    expect(buildCustomPreset({ label: '', width: 500, height: 15, mode: 'long', maxKb: 0 }, 1)?.label).toBe(
      '500×비율대로',
    );
  });

  it('adds only new paths and knows photos by extension in any case', () => {
    expect(addPaths(['/a.jpg'], ['/a.jpg', '/b', '/b'])).toStrictEqual(['/a.jpg', '/b']);
    expect(['/x.JPG', '/x.heif', '/x.TIFF'].every(isPhotoPath)).toBe(true);
    expect(['/x.txt', '/photos', '/x.jpg.bak'].some(isPhotoPath)).toBe(false);
  });

  it('writes the result facts and the crop note', () => {
    const options = defaultPhotoOptions();
    expect(resultFacts(result(), preset(), options)).toBe('1000×1000 · 150KB · 화질 88 · 용량 맞음');
    expect(resultFacts(result({ overLimit: true }), preset(), { ...options, format: 'png' })).toBe(
      '1000×1000 · 150KB · 용량 제한을 다 못 맞춤',
    );
    expect(resultFacts(result(), preset({ maxKb: 0 }), options)).toBe('1000×1000 · 150KB · 화질 88');
    expect(cropNote(result())).toBe('· 자르면 67% 잘려서, 자르지 않고 줄여 넣었어요');
    expect(cropNote(result({ cropped: true, cropLoss: 0.25 }))).toBe('· 원본의 25% 가 잘려요');
    expect(cropNote(result({ cropLoss: 0.01 }))).toBeNull();
  });

  it('words the end of a run by its state and failures', () => {
    const summary = { outDir: '/o', files: 4, made: 6, overLimit: 0, failed: [] as [string, string][], noSubject: [] };
    const end = { id: 'r', state: 'done', done: 4, total: 4, file: '', summary };
    expect(endNotice(end)).toStrictEqual({
      kind: 'success',
      title: '사진 4장 → 6개 만들었어요',
      desc: "'사진_최적화' 폴더에 규격별로",
    });
    expect(endNotice({ ...end, summary: { ...summary, failed: [['a.heic', 'x']] } })).toMatchObject({
      kind: 'info',
      desc: '1장은 못 했어요 (아래 목록)',
    });
    expect(endNotice({ ...end, state: 'stopped', done: 3, total: 10 })).toStrictEqual({
      kind: 'info',
      title: '멈췄어요',
      desc: '3 / 10장까지 했어요',
    });
  });

  it('reads the stored logo settings with defaults for what is missing, and none when off', () => {
    const base = defaultPhotoOptions();
    const rows: { watermark: JsonValue; read: Watermark | null }[] = [
      { watermark: null, read: null },
      { watermark: [1], read: null },
      { watermark: {}, read: { path: '', position: 'br', opacity: 0.6, scale: 0.18 } },
      { watermark: { path: '/l.png', opacity: 0.3, scale: 'big' }, read: { path: '/l.png', position: 'br', opacity: 0.3, scale: 0.18 } },
    ];
    for (const row of rows) expect(watermarkOf({ ...base, watermark: row.watermark }), JSON.stringify(row.watermark)).toStrictEqual(row.read);
  });
});
