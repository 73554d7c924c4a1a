import { MASK_KINDS, type MaskOptions } from '../../lib/api/mask';
import { isJsonObject } from '../../lib/ipc/json';
import { jsonChoice } from '../../lib/storage/storedChoice';

// The mask page's stored options: taken whole when `kinds` is a list, else the defaults.

export const defaultMaskOptions = (): MaskOptions => ({
  kinds: [...MASK_KINDS],
  rrnFull: false,
  phoneFull: false,
  cardFull: false,
});

export const maskOptionsChoice = jsonChoice<MaskOptions>('velmora.mask.options', (stored) => {
  if (isJsonObject(stored) && Array.isArray(stored.kinds)) {
    const kinds = stored.kinds.filter((k): k is string => typeof k === 'string');
    return { ...defaultMaskOptions(), ...stored, kinds };
  }
  return defaultMaskOptions();
});
