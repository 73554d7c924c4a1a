import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { flag, object, text } from './decode';

// Blurring faces, plates and people in photos and videos.

export interface BlurOptions extends JsonObject {
  faces: boolean;
  plates: boolean;
  people: boolean;
  keepAudio: boolean;
}

export const blurScan = (path: string, options: BlurOptions) => call('blur_scan', { path, options }, object);
export const blurSave = (photo: JsonObject, out: string | null = null) => call('blur_save', { photo, out }, text);
export const blurVideoStart = (id: string, path: string, options: BlurOptions) =>
  call('blur_video_start', { id, path, options }, text);
export const blurVideoStop = (id: string) => call('blur_video_stop', { id }, flag);
