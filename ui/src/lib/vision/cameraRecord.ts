import type { CameraConfig } from '../api/ipcam';

// A new camera of the user's list: "cam-" + the time in base 36 + "-" + 4 random base-36 characters.
export function newCameraId(nowMs: number, random: number): string {
  const suffix = Math.floor(random * 36 ** 4)
    .toString(36)
    .padStart(4, '0')
    .slice(-4);
  return `cam-${nowMs.toString(36)}-${suffix}`;
}

export function newCameraRecord(name: string, url: string, nowMs: number, random: number): CameraConfig {
  return { id: newCameraId(nowMs, random), name, url };
}
