import type { ModelInfo } from '../../lib/api/models';

// Rules of the models page, apart from its drawing.

// Entries (not files) whose files are not all there.
export function missingEntryCount(models: ModelInfo[]): number {
  return models.filter((m) => !m.files_ready).length;
}

// "640×640×3": the input size joined by the multiplication sign, without spaces.
export function inputSizeText(m: ModelInfo): string {
  return [m.input_width, m.input_height, m.input_channels].join('×');
}

// Cards slide in one after another.
export const CARD_STAGGER_MS = 40;
