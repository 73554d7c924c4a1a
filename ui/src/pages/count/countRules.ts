import type { CountDay, CountLine } from '../../lib/api/counter';
import type { CameraConfig, IpcamFrame } from '../../lib/api/ipcam';
import { cameraId } from '../../lib/jobs';

// The count page's rules, apart from React.

// A local date as year-month-day with two-digit month and day.
export function localDate(d: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

// The export range offered: the first of this month to today.
export function defaultRange(now: Date): { from: string; to: string } {
  return { from: localDate(new Date(now.getFullYear(), now.getMonth(), 1)), to: localDate(now) };
}

export const exportFileName = (from: string, to: string) => `손님수_${from}_${to}.xlsx`;

// A new camera named by the user, else by the last part of its address, else "카메라".
export function newCameraRecord(name: string, address: string, now: number, random: () => number): CameraConfig {
  const url = address.trim();
  const lastPart = url.split(/[/\\]/).pop() ?? '';
  return { id: cameraId(now, random), name: name.trim() || lastPart || '카메라', url };
}

export interface ShownCounts {
  inn: number;
  out: number;
  hourly: number[];
  visible: number;
  replay: boolean;
}

const sum = (values: number[]) => values.reduce((a, b) => a + b, 0);

// The counts shown for the selected camera: its last frame's, else today's saved day, else zeros.
export function shownCounts(frame: IpcamFrame | null, day: CountDay | null): ShownCounts {
  const count = frame?.count ?? null;
  return {
    inn: count?.inn ?? (day ? sum(day.inn) : 0),
    out: count?.out ?? (day ? sum(day.out) : 0),
    hourly: count?.hourlyIn ?? day?.inn ?? new Array<number>(24).fill(0),
    visible: count?.visible ?? 0,
    replay: count?.replay ?? false,
  };
}

// A click on the picture box as fractions of the box.
export function clickPoint(box: { left: number; top: number; width: number; height: number }, x: number, y: number) {
  return { x: (x - box.left) / box.width, y: (y - box.top) / box.height };
}

export interface Point {
  x: number;
  y: number;
}

// The "in" arrow of a line on a canvas of `width` x `height`: from its tail through its tip, with the
// corners of its head and the place of its label. It points to the side people walk to when they
// are counted in.
export function inArrow(line: CountLine, width: number, height: number) {
  const a = { x: line.x1 * width, y: line.y1 * height };
  const b = { x: line.x2 * width, y: line.y2 * height };
  const mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
  const d = Math.hypot(b.x - a.x, b.y - a.y) || 1;
  const sign = line.flip ? 1 : -1;
  const n = { x: (sign * -(b.y - a.y)) / d, y: (sign * (b.x - a.x)) / d };
  const m = Math.min(width, height) / 9;
  const at = (k: number, side = 0): Point => ({
    x: mid.x + k * m * n.x + side * 0.25 * m * -n.y,
    y: mid.y + k * m * n.y + side * 0.25 * m * n.x,
  });
  return {
    tail: at(-0.5),
    shaftEnd: at(1),
    tip: at(1.25),
    corners: [at(0.85, 1), at(0.85, -1)] as [Point, Point],
    label: at(1.35),
    fontSize: m / 3,
  };
}

// A bar of the hourly chart, in pixels of a chart `chartHeight` tall: at least 2 when not zero.
export function barHeight(value: number, largest: number, chartHeight: number): number {
  if (value === 0) return 0;
  return Math.max(2, (value / Math.max(1, largest)) * chartHeight);
}

// What the tool row shows at its right: the camera's last status message, else while it runs the
// frame rate ("-" before the first frame).
export function statusText(message: string | null | undefined, running: boolean, frame: IpcamFrame | null): string {
  if (message) return message;
  if (!running) return '';
  return frame ? `${frame.fps.toFixed(1)} fps` : '-';
}
