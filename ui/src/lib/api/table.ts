import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { object, text } from './decode';

// Tables found in pictures and documents, and their workbook.

export const tableScan = (path: string) => call('table_scan', { path }, object);
// Answers the path written.
export const tableSave = (sheets: JsonObject[], out: string, oneSheet: boolean, headerOnce: boolean) =>
  call('table_save', { sheets, out, oneSheet, headerOnce }, text);

