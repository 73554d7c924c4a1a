import { decodeOrNull } from '../../lib/api/decode';
import { decodePreset, type PhotoOptions, type Preset } from '../../lib/api/photo';
import { folderOrNull, jsonChoice, layOver, textList } from '../../lib/storage/storedChoice';

// The photo page's stored choices: its options, the ticked presets, the user's own presets and
// the output folder.

export const defaultPhotoOptions = (): PhotoOptions => ({
  format: 'jpg',
  quality: 88,
  fill: 'white',
  smart: true,
  noCrop: false,
  autoFit: true,
  watermark: null,
  cutout: false,
  cutoutBg: 'white',
});

export const photoOptionsChoice = jsonChoice<PhotoOptions>('velmora.photo.options', (stored) =>
  layOver(defaultPhotoOptions(), stored),
);

export const photoPresetsChoice = jsonChoice<string[]>(
  'velmora.photo.presets',
  (stored) => textList(stored) ?? ['smartstore_main', 'smartstore_detail'],
);

// Own presets that no longer read as presets are dropped.
export const photoCustomChoice = jsonChoice<Preset[]>('velmora.photo.custom', (stored) =>
  Array.isArray(stored)
    ? stored.flatMap((p: unknown) => decodeOrNull(decodePreset, p, 'velmora.photo.custom') ?? [])
    : [],
);

export const photoOutChoice = jsonChoice<string | null>('velmora.photo.out', folderOrNull);
