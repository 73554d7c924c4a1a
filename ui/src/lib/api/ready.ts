import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { flag, list, object, text, textPair } from './decode';

// Turning documents into text ready for AI tools: listing, preview, the run and its stop.

export interface ReadyOptions extends JsonObject {
  mask: boolean;
  pseudonym: boolean;
  chunkTokens: number;
}

export const readyDefaultOut = () => call('ready_default_out', {}, text);
export const readyList = (paths: string[]) => call('ready_list', { paths }, list(textPair));
export const readyPreview = (path: string, options: ReadyOptions) => call('ready_preview', { path, options }, object);
export const readyRun = (id: string, paths: string[], options: ReadyOptions, out: string | null = null) =>
  call('ready_run', { id, paths, options, out }, text);
export const readyStop = (id: string) => call('ready_stop', { id }, flag);
