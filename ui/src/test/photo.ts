import type { Preset } from '../lib/api/photo';

// A built-in preset as the back end lists it, with the fields a test cares about laid over.
export const samplePreset = (over: Partial<Preset> = {}): Preset => ({
  id: 'smartstore_main',
  group: '네이버 스마트스토어',
  label: '대표 이미지 1000×1000',
  width: 1000,
  height: 1000,
  mode: 'crop',
  maxKb: 2000,
  note: '',
  fill: null,
  ...over,
});
