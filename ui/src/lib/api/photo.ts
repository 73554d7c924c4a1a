import type { JsonObject, JsonValue } from '../ipc/json';
import { call } from './call';
import { flag, list, nullable, num, record, text, textPair, withDefault } from './decode';

// Fitting photos to shop presets: the presets, a preview of one photo, and the run over many with
// its progress events.

export interface Preset extends JsonObject {
  id: string;
  group: string;
  label: string;
  width: number;
  height: number;
  mode: string;
  maxKb: number;
  note: string;
  fill: string | null;
}

export const decodePreset = record<Preset>({
  id: text,
  group: text,
  label: text,
  width: num,
  height: num,
  mode: text,
  maxKb: num,
  note: withDefault(text, ''),
  fill: nullable(text),
});

// The options record as the page stores it; `watermark` is null or the logo's settings.
export interface PhotoOptions extends JsonObject {
  format: string;
  quality: number;
  fill: string;
  smart: boolean;
  noCrop: boolean;
  autoFit: boolean;
  watermark: JsonValue;
  cutout: boolean;
  cutoutBg: string;
}

export interface PreviewResult {
  dataUrl: string;
  width: number;
  height: number;
  bytes: number;
  quality: number;
  overLimit: boolean;
  srcWidth: number;
  srcHeight: number;
  cropLoss: number;
  cropped: boolean;
  noSubject: string | null;
}

export const decodePreview = record<PreviewResult>({
  dataUrl: text,
  width: num,
  height: num,
  bytes: num,
  quality: num,
  overLimit: flag,
  srcWidth: num,
  srcHeight: num,
  cropLoss: num,
  cropped: flag,
  noSubject: nullable(text),
});

// Failures and photos without a subject come as [file, message] pairs.
export interface RunSummary {
  outDir: string;
  files: number;
  made: number;
  overLimit: number;
  failed: [string, string][];
  noSubject: [string, string][];
}

export const decodeRunSummary = record<RunSummary>({
  outDir: text,
  files: num,
  made: num,
  overLimit: num,
  failed: list(textPair),
  noSubject: list(textPair),
});

export const PHOTO_PROGRESS_EVENT = 'photo-progress';

// One "photo-progress" payload: `state` is "running" while the run goes on; the last event of a
// run carries its summary.
export interface PhotoProgress {
  id: string;
  state: string;
  done: number;
  total: number;
  file: string;
  summary: RunSummary | null;
}

export const decodePhotoProgress = record<PhotoProgress>({
  id: text,
  state: text,
  done: num,
  total: num,
  file: text,
  summary: nullable(decodeRunSummary),
});

export const photoPresets = () => call('photo_presets', {}, list(decodePreset));
export const photoDefaultOut = () => call('photo_default_out', {}, text);
export const photoPreview = (path: string, preset: Preset, options: PhotoOptions) =>
  call('photo_preview', { path, preset, options }, decodePreview);
// Starts the run named `id` and answers the output folder; progress follows as events.
export const photoRun = (id: string, paths: string[], presets: Preset[], options: PhotoOptions, out: string | null = null) =>
  call('photo_run', { id, paths, presets, options, out }, text);
export const photoStop = (id: string) => call('photo_stop', { id }, flag);
