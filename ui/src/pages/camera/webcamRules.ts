// The webcam page's rules, apart from React and the browser.

export interface VideoInput {
  deviceId: string;
  label: string;
}

// IR as a word of its own: "Virtual Camera" or "AirCam" are ordinary cameras.
const INFRARED = /(^|[^a-z])ir([^a-z]|$)|infrared|적외선/i;

// The chosen camera while it still exists, else the first labelled one that is not an infrared
// camera, else the first.
export function pickDevice(devices: VideoInput[], chosen: string | null): string | null {
  if (chosen !== null && devices.some((d) => d.deviceId === chosen)) return chosen;
  const plain = devices.find((d) => d.label !== '' && !INFRARED.test(d.label));
  return (plain ?? devices[0])?.deviceId ?? null;
}

// The size a frame is sent at: its longer side at most 640 (1280 in fine mode), never enlarged.
export function sendSize(width: number, height: number, fine: boolean): { width: number; height: number } {
  const scale = Math.min(1, (fine ? 1280 : 640) / Math.max(width, height, 1));
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}

// The shown frame rate: the first reply's rate, then smoothed.
export function nextRate(previous: number | null, msSinceLast: number): number {
  const instant = 1000 / Math.max(1, msSinceLast);
  return previous === null ? instant : 0.85 * previous + 0.15 * instant;
}

export function startErrorText(error: unknown): string {
  const name = error instanceof Error || (typeof error === 'object' && error !== null && 'name' in error) ? (error as { name: string }).name : '';
  if (name === 'NotAllowedError' || name === 'SecurityError') {
    return '카메라 사용이 거부되었습니다. 시스템 설정에서 이 프로그램의 카메라 사용을 허용하세요.';
  }
  if (name === 'NotFoundError' || name === 'OverconstrainedError') return '카메라를 찾지 못했습니다. 웹캠이 연결되어 있는지 확인하세요.';
  if (name === 'NotReadableError' || name === 'AbortError') {
    return '다른 프로그램(화상회의 등)이 카메라를 쓰고 있습니다. 그 프로그램을 닫고 다시 시도하세요.';
  }
  return error instanceof Error ? error.message : String(error);
}
