import type { BlurOptions } from '../../lib/api/blur';
import { isJsonObject } from '../../lib/ipc/json';
import { jsonChoice } from '../../lib/storage/storedChoice';

// The blur page's options: taken whole when `faces` is a boolean, else the defaults.

export const blurOptionsChoice = jsonChoice<BlurOptions>('velmora.blur.options', (stored) => {
  const defaults: BlurOptions = { faces: true, plates: true, people: false, keepAudio: false };
  if (isJsonObject(stored) && typeof stored.faces === 'boolean') {
    return { ...defaults, ...stored, faces: stored.faces };
  }
  return defaults;
});
