import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { flag, list, nullable, num, record, text } from './decode';

// Blurring faces, plates and people in photos and videos.

export interface BlurOptions extends JsonObject {
  faces: boolean;
  plates: boolean;
  people: boolean;
  keepAudio: boolean;
}

// One area to hide, in fractions of the upright picture; "manual" for areas the user draws.
export interface Spot extends JsonObject {
  kind: string;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  on: boolean;
}

export const decodeSpot = record<Spot>({ kind: text, x1: num, y1: num, x2: num, y2: num, on: flag });

// A scanned photo: what blur_scan answers and blur_save takes back with the user's spots.
export interface Photo extends JsonObject {
  path: string;
  name: string;
  width: number;
  height: number;
  spots: Spot[];
}

export const decodePhoto = record<Photo>({ path: text, name: text, width: num, height: num, spots: list(decodeSpot) });

export const BLUR_PROGRESS_EVENT = 'blur-progress';

// "running" with frames done of about `total`; then one of "done" (with `out`), "stopped", "error".
export interface BlurProgress {
  id: string;
  state: string;
  done: number;
  total: number;
  out: string | null;
  error: string | null;
}

export const decodeBlurProgress = record<BlurProgress>({
  id: text,
  state: text,
  done: num,
  total: num,
  out: nullable(text),
  error: nullable(text),
});

// What the installed models can search for: the face model cannot be installed for the user.
export interface BlurModels {
  faces: boolean;
}

export const decodeBlurModels = record<BlurModels>({ faces: flag });

export const blurModels = () => call('blur_models', {}, decodeBlurModels);
export const blurScan = (path: string, options: BlurOptions) => call('blur_scan', { path, options }, decodePhoto);
export const blurSave = (photo: Photo, out: string | null = null) => call('blur_save', { photo, out }, text);
export const blurVideoStart = (id: string, path: string, options: BlurOptions) =>
  call('blur_video_start', { id, path, options }, text);
export const blurVideoStop = (id: string) => call('blur_video_stop', { id }, flag);
