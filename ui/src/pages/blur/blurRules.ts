import type { Photo, Spot } from '../../lib/api/blur';
import { drawnBox, type Point } from '../../lib/drawing';

// The mosaic page's rules, apart from React.

export type ItemState = 'scanning' | 'queued' | 'ready' | 'running' | 'saved' | 'stopped' | 'error';

export interface BlurItem {
  id: string;
  path: string;
  state: ItemState;
  photo: Photo | null;
  saved: string | null;
  error: string | null;
  done: number;
  total: number;
}

const VIDEO = /\.(mp4|mov|avi|mkv)$/i;
const TAKEN = /\.(png|jpe?g|bmp|webp|mp4|mov|avi|mkv)$/i;

export const isVideo = (path: string) => VIDEO.test(path);
export const isTaken = (path: string) => TAKEN.test(path);

export function newItem(id: string, path: string): BlurItem {
  return { id, path, state: 'scanning', photo: null, saved: null, error: null, done: 0, total: 0 };
}

export const KIND_LABELS: Record<string, string> = { face: '얼굴', plate: '번호판', person: '사람', manual: '직접 가림' };
export const kindLabel = (kind: string) => KIND_LABELS[kind] ?? kind;

export const spotsOn = (item: BlurItem) => item.photo?.spots.filter((s) => s.on).length ?? 0;

export function statusLine(item: BlurItem): string {
  switch (item.state) {
    case 'scanning':
      return '찾는 중…';
    case 'running':
      return `만드는 중 ${item.total === 0 ? 0 : Math.round((item.done / item.total) * 100)}%`;
    case 'queued':
      return '영상 · 시작 전';
    case 'stopped':
      return '멈춤';
    case 'error':
      return `실패: ${item.error ?? ''}`;
    case 'saved':
      return '저장됨';
    case 'ready':
      return `${spotsOn(item)}곳 · 저장 전`;
  }
}

// What "모두 저장" would handle: photos ready to save, videos queued or stopped.
export function saveAllTargets(items: BlurItem[]): BlurItem[] {
  return items.filter((i) =>
    isVideo(i.path) ? i.state === 'queued' || i.state === 'stopped' : i.state === 'ready' && i.photo !== null,
  );
}

// The width of a running video's bar, in percent: 2 while the frame count is unknown.
export function progressPercent(done: number, total: number): number {
  return total === 0 ? 2 : Math.min(100, (done / total) * 100);
}

// A rectangle the user drew, corners ordered; none when it is not wider and taller than 0.005.
export function drawnSpot(a: Point, b: Point): Spot | null {
  const box = drawnBox(a, b);
  return box && { kind: 'manual', ...box, on: true };
}

// A new scan's spots for a photo: what it found, then the boxes the user drew, as they were.
export function rescannedSpots(before: Spot[], found: Spot[]): Spot[] {
  return [...found, ...before.filter((s) => s.kind === 'manual')];
}

// Found spots the user switched off: a new scan finds them switched on again.
export const foundSpotsOff = (item: BlurItem) => item.photo?.spots.filter((s) => s.kind !== 'manual' && !s.on).length ?? 0;

export function sameSpots(a: Spot[], b: Spot[]): boolean {
  return (
    a.length === b.length &&
    a.every((s, i) => {
      const t = b[i];
      return t !== undefined && s.kind === t.kind && s.x1 === t.x1 && s.y1 === t.y1 && s.x2 === t.x2 && s.y2 === t.y2 && s.on === t.on;
    })
  );
}

export const rescanQuestion = (off: number) => `꺼 둔 곳 ${off}개가 다시 켜져요. 이 설정으로 다시 찾을까요?`;

// The info toast after files were added.
export function addedSummary(spots: number, videos: number): string {
  return `사진에서 ${spots}곳을 찾았어요${videos > 0 ? ` · 영상 ${videos}개는 [모자이크 시작] 을 눌러 주세요` : ''}`;
}
