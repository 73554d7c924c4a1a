import { describe, expect, it } from 'vitest';
import type { CountDay } from '../../../lib/api/counter';
import type { IpcamFrame } from '../../../lib/api/ipcam';
import { barHeight, defaultRange, inArrow, newCameraRecord, shownCounts, statusText } from '../countRules';

const hours = (at: Record<number, number>) => Array.from({ length: 24 }, (_, h) => at[h] ?? 0);

const frame = (count: IpcamFrame['count']): IpcamFrame => ({
  id: 'cam-1',
  image: '',
  width: 960,
  height: 540,
  ms: 5,
  fps: 7.46,
  detections: [],
  predictions: null,
  count,
});

describe('count rules', () => {
  it('points the "in" arrow of a left-to-right line up the screen, and down once flipped', () => {
    const line = { x1: 0.1, y1: 0.5, x2: 0.9, y2: 0.5, flip: false };
    const up = inArrow(line, 900, 540);
    expect(up.tip.y).toBeLessThan(270);
    expect(up.tail.y).toBeGreaterThan(270);
    expect(up.tip.x).toBeCloseTo(450);
    expect(up.tip.y).toBeCloseTo(270 - 1.25 * 60);
    expect(up.corners.map((c) => c.y)).toStrictEqual([270 - 0.85 * 60, 270 - 0.85 * 60]);
    expect(up.fontSize).toBeCloseTo(20);
    expect(inArrow({ ...line, flip: true }, 900, 540).tip.y).toBeCloseTo(270 + 1.25 * 60);
  });

  it.each([
    ['the name given, trimmed', ' 입구 ', ' rtsp://10.0.0.2/live ', '입구', 'rtsp://10.0.0.2/live'],
    ['the last part of the address', '', 'C:\\videos\\door.mp4', 'door.mp4', 'C:\\videos\\door.mp4'],
    ['"카메라" for an address ending in a slash', '  ', 'rtsp://10.0.0.2/', '카메라', 'rtsp://10.0.0.2/'],
  ])('names a new camera by %s', (_, name, address, shown, url) => {
    const camera = newCameraRecord(name, address, 1_700_000_000_000, () => 0.5);
    expect(camera).toStrictEqual({ id: `cam-${(1_700_000_000_000).toString(36)}-iiii`, name: shown, url });
  });

  it('shows the last frame\'s counts, else the saved day\'s, else zeros', () => {
    const day: CountDay = { date: '2026-12-16', inn: hours({ 9: 3, 14: 1 }), out: hours({ 9: 2 }) };
    const counted = frame({ date: '2026-12-16', inn: 7, out: 5, visible: 2, hourlyIn: hours({ 10: 7 }), line: null, replay: false });
    expect(shownCounts(counted, day)).toStrictEqual({ inn: 7, out: 5, hourly: hours({ 10: 7 }), visible: 2, replay: false });
    expect(shownCounts(frame(null), day)).toStrictEqual({ inn: 4, out: 2, hourly: day.inn, visible: 0, replay: false });
    expect(shownCounts(null, null)).toStrictEqual({ inn: 0, out: 0, hourly: hours({}), visible: 0, replay: false });
    const replayed = frame({ date: '2026-12-16', inn: 7, out: 5, visible: 1, hourlyIn: hours({ 10: 7 }), line: null, replay: true });
    expect(shownCounts(replayed, day).replay).toBe(true);
  });

  it('offers the first of the month to today for the export', () => {
    expect(defaultRange(new Date(2026, 0, 9, 23, 59))).toStrictEqual({ from: '2026-01-01', to: '2026-01-09' });
  });

  it('draws a bar of at least 2 px for a value that is not zero', () => {
    expect(barHeight(0, 10, 96)).toBe(0);
    expect(barHeight(1, 1000, 96)).toBe(2);
    expect(barHeight(5, 10, 96)).toBe(48);
  });

  it('shows the status message, else the frame rate while running', () => {
    expect(statusText('연결이 끊겼어요 — 3초 뒤 다시 연결합니다', true, null)).toBe('연결이 끊겼어요 — 3초 뒤 다시 연결합니다');
    expect(statusText(null, true, null)).toBe('-');
    expect(statusText(null, true, frame(null))).toBe('7.5 fps');
    expect(statusText(null, false, frame(null))).toBe('');
  });
});
