import type { JsonObject } from '../../lib/ipc/json';
import type { PhotoOptions, PhotoProgress, Preset, PreviewResult } from '../../lib/api/photo';

// The photo page's rules, kept apart from the view: presets and their grouping, the crop
// behaviour, own presets, the logo settings, the facts under the preview and the run's notices.

export const CUSTOM_GROUP = '직접 만든 규격';

export const MODE_LABELS: Record<string, string> = {
  crop: '꽉 채워 자르기',
  fit: '자르지 않고 바탕 채우기',
  width: '가로 맞추기',
  long: '긴 변 이하로 줄이기',
};

const PHOTO_EXTENSIONS = ['.jpg', '.jpeg', '.png', '.webp', '.bmp', '.gif', '.tif', '.tiff', '.heic', '.heif'];

export function isPhotoPath(path: string): boolean {
  const lower = path.toLowerCase();
  return PHOTO_EXTENSIONS.some((ext) => lower.endsWith(ext));
}

// Dropped paths the page takes (photos and folders, in their order) and the files it refuses.
export function splitDropped(paths: string[], folders: string[]): { taken: string[]; refused: string[] } {
  const taken: string[] = [];
  const refused: string[] = [];
  for (const p of paths) (isPhotoPath(p) || folders.includes(p) ? taken : refused).push(p);
  return { taken, refused };
}

// ---- Presets ------------------------------------------------------------------------------------

export function tickedPresets(all: Preset[], ticked: string[]): Preset[] {
  return all.filter((p) => ticked.includes(p.id));
}

export function previewPreset(ticked: Preset[], chosen: string | null): Preset | null {
  return ticked.find((p) => p.id === chosen) ?? ticked[0] ?? null;
}

export function groupPresets(presets: Preset[]): [string, Preset[]][] {
  const groups = new Map<string, Preset[]>();
  for (const p of presets) {
    const name = p.group === '' ? CUSTOM_GROUP : p.group;
    groups.set(name, [...(groups.get(name) ?? []), p]);
  }
  return [...groups.entries()];
}

export function presetTab(p: Preset): string {
  return p.group === '' ? p.label : `${p.group} · ${p.label}`;
}

export type CropBehaviour = 'fit' | 'auto' | 'crop';

export function cropBehaviour(options: PhotoOptions): CropBehaviour {
  if (options.noCrop) return 'fit';
  return options.autoFit ? 'auto' : 'crop';
}

export function withCropBehaviour(options: PhotoOptions, behaviour: CropBehaviour): PhotoOptions {
  return { ...options, noCrop: behaviour === 'fit', autoFit: behaviour === 'auto' };
}

export function formatSize(bytes: number): string {
  if (bytes >= 1048576) return `${(bytes / 1048576).toFixed(1)}MB`;
  return `${Math.round(bytes / 1024)}KB`;
}

// The second line under a preset's checkbox.
export function presetLine(p: Preset, behaviour: CropBehaviour): string {
  let mode = MODE_LABELS[p.mode] ?? '긴 변 이하로 줄이기';
  if (p.mode === 'crop' && behaviour === 'fit') mode = '자르지 않고 바탕 채우기';
  if (p.mode === 'crop' && behaviour === 'auto') mode = '자르기 (많이 잘리면 바탕 채우기)';
  return p.maxKb > 0 ? `${mode} · ${formatSize(p.maxKb * 1024)} 이하` : mode;
}

export interface PresetForm {
  label: string;
  width: number;
  height: number;
  mode: string;
  maxKb: number;
}

export const emptyForm = (): PresetForm => ({ label: '', width: 1000, height: 1000, mode: 'crop', maxKb: 0 });

const freeHeight = (mode: string) => mode === 'width' || mode === 'long';

export function formHeightDisabled(form: PresetForm): boolean {
  return freeHeight(form.mode);
}

// The new preset, or null when its sides are too small.
export function buildCustomPreset(form: PresetForm, now: number): Preset | null {
  const free = freeHeight(form.mode);
  if (!(form.width >= 16) || (!free && !(form.height >= 16))) return null;
  const label = form.label.trim() || `${form.width}×${free ? '비율대로' : form.height}`;
  return {
    id: `custom-${now}`,
    group: CUSTOM_GROUP,
    label,
    width: form.width,
    height: free ? 0 : form.height,
    mode: form.mode,
    maxKb: form.maxKb,
    note: MODE_LABELS[form.mode] ?? '',
    fill: null,
  };
}

// Paths not yet listed, appended in the order given.
export function addPaths(list: string[], given: string[]): string[] {
  const out = [...list];
  for (const p of given) if (!out.includes(p)) out.push(p);
  return out;
}

// ---- Logo ---------------------------------------------------------------------------------------

export interface Watermark extends JsonObject {
  path: string;
  position: string;
  opacity: number;
  scale: number;
}

export const newWatermark = (): Watermark => ({ path: '', position: 'br', opacity: 0.6, scale: 0.18 });

// The stored logo settings with the defaults for what is missing, or null when the logo is off.
export function watermarkOf(options: PhotoOptions): Watermark | null {
  const w = options.watermark;
  if (typeof w !== 'object' || w === null || Array.isArray(w)) return null;
  const d = newWatermark();
  return {
    path: typeof w.path === 'string' ? w.path : d.path,
    position: typeof w.position === 'string' ? w.position : d.position,
    opacity: typeof w.opacity === 'number' ? w.opacity : d.opacity,
    scale: typeof w.scale === 'number' ? w.scale : d.scale,
  };
}

// ---- Texts --------------------------------------------------------------------------------------

export function resultFacts(r: PreviewResult, preset: Preset, options: PhotoOptions): string {
  let s = `${r.width}×${r.height} · ${formatSize(r.bytes)}`;
  if (options.format === 'jpg') s += ` · 화질 ${r.quality}`;
  if (r.overLimit) s += ' · 용량 제한을 다 못 맞춤';
  else if (preset.maxKb > 0) s += ' · 용량 맞음';
  return s;
}

export function cropNote(r: PreviewResult): string | null {
  if (!(r.cropLoss > 0.01)) return null;
  const p = Math.round(r.cropLoss * 100);
  return r.cropped ? `· 원본의 ${p}% 가 잘려요` : `· 자르면 ${p}% 잘려서, 자르지 않고 줄여 넣었어요`;
}

export interface Notice {
  kind: 'success' | 'info' | 'error';
  title: string;
  desc: string;
}

export function endNotice(p: PhotoProgress): Notice {
  if (p.state === 'done') {
    const files = p.summary?.files ?? p.total;
    const made = p.summary?.made ?? 0;
    const failures = p.summary?.failed.length ?? 0;
    return {
      kind: failures > 0 ? 'info' : 'success',
      title: `사진 ${files}장 → ${made}개 만들었어요`,
      desc: failures > 0 ? `${failures}장은 못 했어요 (아래 목록)` : "'사진_최적화' 폴더에 규격별로",
    };
  }
  return { kind: 'info', title: '멈췄어요', desc: `${p.done} / ${p.total}장까지 했어요` };
}
