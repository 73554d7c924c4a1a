import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { flag, list, nothing, nullable, object, record, text } from './decode';

// Network cameras (CCTV): the video add-on, the saved cameras and their streams.

export interface AddonStatus {
  installed: boolean;
  ffmpeg_path: string | null;
  addon_dir: string;
}

export const decodeAddonStatus = record<AddonStatus>({
  installed: flag,
  ffmpeg_path: nullable(text),
  addon_dir: text,
});

export const ipcamAddonStatus = () => call('ipcam_addon_status', {}, decodeAddonStatus);
export const ipcamInstallAddon = (source: string) => call('ipcam_install_addon', { source }, decodeAddonStatus);
export const ipcamList = () => call('ipcam_list', {}, list(object));
export const ipcamSave = (cameras: JsonObject[]) => call('ipcam_save', { cameras }, nothing);
export const ipcamStart = (id: string, url: string, fps: number | null = null) =>
  call('ipcam_start', { id, url, fps }, nothing);
export const ipcamStop = (id: string) => call('ipcam_stop', { id }, flag);
export const ipcamStopAll = () => call('ipcam_stop_all', {}, nothing);
export const ipcamRunning = () => call('ipcam_running', {}, list(text));
