import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { flag, list, nothing, nullable, num, record, text } from './decode';

// Counting people who cross a camera's line, per camera and day.

// A segment in fractions of the picture (origin top-left); `flip` swaps in and out.
export interface CountLine extends JsonObject {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  flip: boolean;
}

export const decodeCountLine = record<CountLine>({ x1: num, y1: num, x2: num, y2: num, flip: flag });

// One camera's counts of one local date: 24 hourly values each way ("inn" is the back end's key).
export interface CountDay extends JsonObject {
  date: string;
  inn: number[];
  out: number[];
}

export const decodeCountDay = record<CountDay>({ date: text, inn: list(num), out: list(num) });

export const countLineGet = (id: string) => call('count_line_get', { id }, nullable(decodeCountLine));
export const countLineSet = (id: string, line: CountLine | null) => call('count_line_set', { id, line }, nothing);
export const countDays = (id: string, from: string, to: string) =>
  call('count_days', { id, from, to }, list(decodeCountDay));
// `cams` as [camera id, name] pairs; answers the path written.
export const countExport = (cams: [string, string][], from: string, to: string, out: string) =>
  call('count_export', { cams, from, to, out }, text);
