import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { list, nothing, nullable, object, text } from './decode';

// Counting what crosses a line, per camera and day.

export const countLineGet = (id: string) => call('count_line_get', { id }, nullable(object));
export const countLineSet = (id: string, line: JsonObject | null) => call('count_line_set', { id, line }, nothing);
export const countDays = (id: string, from: string, to: string) => call('count_days', { id, from, to }, list(object));
// `cams` as [camera id, name] pairs; answers the path written.
export const countExport = (cams: [string, string][], from: string, to: string, out: string) =>
  call('count_export', { cams, from, to, out }, text);
