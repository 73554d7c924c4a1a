import type { JsonObject, JsonValue } from '../ipc/json';
import { call } from './call';
import { record, text } from './decode';

// Saved snapshots and count logs of the camera pages, by kind.

export interface ResultsSaved {
  image_path: string;
  json_path: string;
  dir: string;
}

export const decodeResultsSaved = record<ResultsSaved>({
  image_path: text,
  json_path: text,
  dir: text,
});

export const resultsSave = (kind: string, name: string, png: string, meta: JsonValue) =>
  call('results_save', { kind, name, png, meta }, decodeResultsSaved);
export const resultsLogCounts = (kind: string, source: string, counts: JsonObject[]) =>
  call('results_log_counts', { kind, source, counts }, text);
export const resultsDir = (kind: string) => call('results_dir', { kind }, text);
