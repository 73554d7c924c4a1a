import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { decodeCountLine, type CountLine } from './counter';
import { flag, list, nothing, nullable, num, record, text, withDefault } from './decode';
import { decodeClassPrediction, decodeDetectionBox, type ClassPrediction, type DetectionBox } from './documents';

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

// One camera of the user's list: an RTSP/HTTP address or a video file used as a test camera.
export interface CameraConfig extends JsonObject {
  id: string;
  name: string;
  url: string;
}

export const decodeCameraConfig = record<CameraConfig>({ id: text, name: text, url: text });

export const IPCAM_FRAME_EVENT = 'ipcam-frame';
export const IPCAM_STATUS_EVENT = 'ipcam-status';

// Today's counts as the counter holds them after this frame.
export interface FrameCount extends JsonObject {
  date: string;
  inn: number;
  out: number;
  visible: number;
  hourlyIn: number[];
  line: CountLine | null;
  // A test video looping after its first pass: shown, not counted again.
  replay: boolean;
}

export const decodeFrameCount = record<FrameCount>({
  date: text,
  inn: num,
  out: num,
  visible: num,
  hourlyIn: list(num),
  line: nullable(decodeCountLine),
  replay: withDefault(flag, false),
});

// One analysed frame: the JPEG in Base64, its findings and, for a counting camera, its counts.
export interface IpcamFrame {
  id: string;
  image: string;
  width: number;
  height: number;
  ms: number;
  fps: number;
  detections: DetectionBox[] | null;
  predictions: ClassPrediction[] | null;
  count: FrameCount | null;
}

export const decodeIpcamFrame = record<IpcamFrame>({
  id: text,
  image: text,
  width: num,
  height: num,
  ms: num,
  fps: num,
  detections: nullable(list(decodeDetectionBox)),
  predictions: nullable(list(decodeClassPrediction)),
  count: nullable(decodeFrameCount),
});

// "connecting", "live", "reconnecting" (with the reason), "error" (why it gave up), "stopped".
export interface IpcamStatus {
  id: string;
  state: string;
  message: string | null;
}

export const decodeIpcamStatus = record<IpcamStatus>({ id: text, state: text, message: nullable(text) });

export const ipcamAddonStatus = () => call('ipcam_addon_status', {}, decodeAddonStatus);
export const ipcamInstallAddon = (source: string) => call('ipcam_install_addon', { source }, decodeAddonStatus);
export const ipcamList = () => call('ipcam_list', {}, list(decodeCameraConfig));
export const ipcamSave = (cameras: CameraConfig[]) => call('ipcam_save', { cameras }, nothing);
export const ipcamStart = (id: string, url: string, fps: number | null = null) =>
  call('ipcam_start', { id, url, fps }, nothing);
export const ipcamStop = (id: string) => call('ipcam_stop', { id }, flag);
export const ipcamStopAll = () => call('ipcam_stop_all', {}, nothing);
export const ipcamRunning = () => call('ipcam_running', {}, list(text));
