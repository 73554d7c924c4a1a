import { isJsonObject, type JsonObject } from '../../lib/ipc/json';
import { jsonChoice } from '../../lib/storage/storedChoice';

// The table page's workbook options: taken whole when `oneSheet` is a boolean, else the defaults.

export interface TableOptions extends JsonObject {
  oneSheet: boolean;
  headerOnce: boolean;
}

export const tableOptionsChoice = jsonChoice<TableOptions>('velmora.table.options', (stored) => {
  if (isJsonObject(stored) && typeof stored.oneSheet === 'boolean') {
    return { headerOnce: true, ...stored, oneSheet: stored.oneSheet };
  }
  return { oneSheet: true, headerOnce: true };
});
