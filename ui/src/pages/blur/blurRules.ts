import type { BlurOptions, Photo, Spot } from '../../lib/api/blur';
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
  // The options the photo was last scanned with.
  scannedWith: BlurOptions | null;
}

const VIDEO = /\.(mp4|mov|avi|mkv)$/i;
const TAKEN = /\.(png|jpe?g|bmp|webp|mp4|mov|avi|mkv)$/i;

export const isVideo = (path: string) => VIDEO.test(path);
export const isTaken = (path: string) => TAKEN.test(path);

export function newItem(id: string, path: string): BlurItem {
  return { id, path, state: 'scanning', photo: null, saved: null, error: null, done: 0, total: 0, scannedWith: null };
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

// The toast after files were added: the spots found in the photos that were scanned, the photos that
// could not be (never "0 found" for a photo that failed), the videos waiting for their start.
export function addedSummary(
  spots: number,
  videos: number,
  failed = 0,
  scanned = 1,
): { kind: 'info' | 'error'; text: string } {
  const videoPart = videos > 0 ? ` · 영상 ${videos}개는 [모자이크 시작] 을 눌러 주세요` : '';
  if (failed === 0) return { kind: 'info', text: `사진에서 ${spots}곳을 찾았어요${videoPart}` };
  const failedPart = `사진 ${failed}장을 찾지 못했어요 (목록에서 까닭을 보세요)`;
  if (scanned === 0) return { kind: 'error', text: `${failedPart}${videoPart}` };
  return { kind: 'error', text: `사진에서 ${spots}곳을 찾았어요 · ${failedPart}${videoPart}` };
}

const OPTION_OF_KIND: Record<string, 'faces' | 'plates' | 'people'> = { face: 'faces', plate: 'plates', person: 'people' };
const OPTION_LABELS = { faces: '얼굴', plates: '차 번호판', people: '사람 전체' } as const;

// The spots a save writes with the options shown: a kind unticked since the scan is not hidden.
export function spotsToSave(spots: Spot[], now: BlurOptions): Spot[] {
  return spots.filter((s) => {
    const option = OPTION_OF_KIND[s.kind];
    return option === undefined || now[option];
  });
}

// Why a photo cannot be saved with the options shown: a kind ticked since its scan was never
// searched for, so the copy would leave it bare. Null when the save matches the ticks.
export function saveRefusal(scannedWith: BlurOptions | null, now: BlurOptions): string | null {
  if (scannedWith === null) return null;
  const added = (['faces', 'plates', 'people'] as const).filter((k) => now[k] && !scannedWith[k]);
  if (added.length === 0) return null;
  const labels = added.map((k) => `'${OPTION_LABELS[k]}'`).join(', ');
  return `${labels} 을(를) 켠 뒤 아직 찾지 않았어요. [이 설정으로 다시 찾기] 를 누른 뒤 저장해 주세요.`;
}

// The note beside the options when the face model is not installed.
export const FACE_MODEL_NOTE =
  "얼굴 찾기 모델이 없어 '얼굴' 을 꺼 두었어요 — 모델 설치(scripts/download_models.sh)를 다시 실행하면 받아 와요. 설치하면 '얼굴' 이 다시 켜져요.";
