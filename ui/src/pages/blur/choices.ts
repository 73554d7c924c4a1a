import type { BlurOptions } from '../../lib/api/blur';
import { isJsonObject } from '../../lib/ipc/json';
import { jsonChoice } from '../../lib/storage/storedChoice';

// The blur page's options: taken whole when `faces` is a boolean, else the defaults. `facesChosen`
// marks a record whose `faces` the user chose with the face model installed: an older page turned
// faces off and stored that while the model was missing, and that must not outlive the model's
// arrival, so `faces` without the mark takes its default.
export interface StoredBlurOptions extends BlurOptions {
  facesChosen: boolean;
}

export const blurOptionsChoice = jsonChoice<StoredBlurOptions>('velmora.blur.options', (stored) => {
  const defaults: StoredBlurOptions = { faces: true, plates: true, people: false, keepAudio: false, facesChosen: true };
  if (isJsonObject(stored) && typeof stored.faces === 'boolean') {
    return { ...defaults, ...stored, faces: stored.facesChosen === true ? stored.faces : true, facesChosen: true };
  }
  return defaults;
});

// The options the page shows and sends: faces off while the face model is missing, whatever is
// stored.
export function shownOptions(stored: StoredBlurOptions, faceModelMissing: boolean): BlurOptions {
  return {
    faces: stored.faces && !faceModelMissing,
    plates: stored.plates,
    people: stored.people,
    keepAudio: stored.keepAudio,
  };
}
