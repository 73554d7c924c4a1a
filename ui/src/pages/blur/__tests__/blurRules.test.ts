import { describe, expect, it } from 'vitest';
import { drawnSpot, isTaken, isVideo, newItem, progressPercent, saveAllTargets, statusLine, type BlurItem } from '../blurRules';

const photo = { path: '/p/a.jpg', name: 'a.jpg', width: 4, height: 3, spots: [
  { kind: 'face', x1: 0, y1: 0, x2: 0.5, y2: 0.5, on: true },
  { kind: 'plate', x1: 0.5, y1: 0.5, x2: 1, y2: 1, on: false },
] };
const item = (over: Partial<BlurItem>): BlurItem => ({ ...newItem('i', '/p/a.jpg'), ...over });

describe('blur rules', () => {
  it.each([
    ['a.JPG', true, false],
    ['b.Mp4', true, true],
    ['c.mkv', true, true],
    ['d.gif', false, false],
    ['e.tiff', false, false],
  ])('%s is taken: %s, a video: %s', (path, taken, video) => {
    expect(isTaken(path)).toBe(taken);
    expect(isVideo(path)).toBe(video);
  });

  it.each([
    [item({ state: 'scanning' }), '찾는 중…'],
    [item({ state: 'running', done: 0, total: 0 }), '만드는 중 0%'],
    [item({ state: 'running', done: 1, total: 3 }), '만드는 중 33%'],
    [item({ state: 'queued' }), '영상 · 시작 전'],
    [item({ state: 'stopped' }), '멈춤'],
    [item({ state: 'error', error: 'x' }), '실패: x'],
    [item({ state: 'saved' }), '저장됨'],
    [item({ state: 'ready', photo }), '1곳 · 저장 전'],
  ])('status of %j', (it, line) => {
    expect(statusLine(it)).toBe(line);
  });

  it('keeps a drawn box only when it is wider and taller than 0.005, corners ordered', () => {
    expect(drawnSpot({ x: 0.5, y: 0.5 }, { x: 0.504, y: 0.9 })).toBeNull();
    expect(drawnSpot({ x: 0.5, y: 0.5 }, { x: 0.9, y: 0.5049 })).toBeNull();
    expect(drawnSpot({ x: 0.9, y: 0.8 }, { x: 0.1, y: 0.2 })).toStrictEqual({ kind: 'manual', x1: 0.1, y1: 0.2, x2: 0.9, y2: 0.8, on: true });
  });

  it('counts ready photos and queued or stopped videos for "모두 저장"', () => {
    const items = [
      item({ id: 'a', state: 'ready', photo }),
      item({ id: 'b', state: 'saved', photo }),
      item({ id: 'c', path: '/v.mp4', state: 'stopped' }),
      item({ id: 'd', path: '/w.mp4', state: 'saved' }),
      item({ id: 'e', path: '/x.mp4', state: 'queued' }),
      item({ id: 'f', path: '/y.mp4', state: 'running' }),
    ];
    expect(saveAllTargets(items).map((i) => i.id)).toStrictEqual(['a', 'c', 'e']);
  });

  it('fills 2 % of the bar while the frame count is unknown', () => {
    expect(progressPercent(5, 0)).toBe(2);
    expect(progressPercent(5, 10)).toBe(50);
    expect(progressPercent(12, 10)).toBe(100);
  });

});
