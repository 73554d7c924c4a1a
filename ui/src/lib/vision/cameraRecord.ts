import type { CameraConfig } from '../api/ipcam';
import { cameraId } from '../jobs';

// A new camera of the user's list, with an id made of the time and four random characters.
export function newCameraRecord(name: string, url: string, now: number, random: () => number): CameraConfig {
  return { id: cameraId(now, random), name, url };
}
