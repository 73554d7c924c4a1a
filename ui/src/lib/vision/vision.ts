import type { ClassPrediction, DetectionBox } from '../api/documents';

// What the camera pages show of a frame's findings: colours, counts over the threshold, boxes.

export const INITIAL_THRESHOLD = 0.35;

// The camera pages run detection and classification models only.
export const isCameraCategory = (category: string | undefined) => category === 'object_detection' || category === 'classification';

// Hues spread by the golden angle, so neighbouring class ids differ.
export function classColour(classId: number): string {
  return `hsl(${(classId * 137.508) % 360} 85% 62%)`;
}

export interface LabelCount {
  label: string;
  count: number;
  colour: string;
}

// Detections at or above the threshold, counted per label; most first, ties in first-seen order.
export function labelCounts(detections: DetectionBox[] | null | undefined, threshold: number): LabelCount[] {
  const counts: LabelCount[] = [];
  for (const d of detections ?? []) {
    if (d.confidence < threshold) continue;
    const found = counts.find((c) => c.label === d.label);
    if (found) found.count += 1;
    else counts.push({ label: d.label, count: 1, colour: classColour(d.class_id) });
  }
  return counts.map((c, i) => ({ c, i })).sort((a, b) => b.c.count - a.c.count || a.i - b.i).map(({ c }) => c);
}

export interface FrameResult {
  detections: DetectionBox[] | null;
  predictions: ClassPrediction[] | null;
}

// The rows of one count-log pass for a source: per-label counts of a detection result (none when
// it found nothing), the top class of a classification, nothing otherwise.
export function countRows(result: FrameResult, threshold: number): { label: string; n: number }[] {
  if (result.detections) return labelCounts(result.detections, threshold).map((c) => ({ label: c.label, n: c.count }));
  const top = result.predictions?.[0];
  return top ? [{ label: top.label, n: 1 }] : [];
}

export type BoxTarget = Pick<
  CanvasRenderingContext2D,
  'clearRect' | 'strokeRect' | 'fillRect' | 'fillText' | 'measureText' | 'strokeStyle' | 'fillStyle' | 'lineWidth' | 'font'
>;

export function drawDetectionBoxes(ctx: BoxTarget, w: number, h: number, detections: DetectionBox[] | null, threshold: number) {
  ctx.clearRect(0, 0, w, h);
  const line = Math.max(2, Math.round(Math.min(w, h) / 220));
  const s = Math.max(13, Math.round(Math.min(w, h) / 32));
  ctx.font = `600 ${s}px Pretendard, 'Malgun Gothic', sans-serif`;
  for (const d of detections ?? []) {
    if (d.confidence < threshold) continue;
    const colour = classColour(d.class_id);
    const x = d.x1 * w;
    const y = d.y1 * h;
    ctx.strokeStyle = colour;
    ctx.lineWidth = line;
    ctx.strokeRect(x, y, (d.x2 - d.x1) * w, (d.y2 - d.y1) * h);
    const caption = `${d.label} ${Math.round(d.confidence * 100)}%`;
    const boxH = 1.35 * s;
    const top = y - boxH >= 0 ? y - boxH : y;
    ctx.fillStyle = colour;
    ctx.fillRect(x, top, ctx.measureText(caption).width + 0.6 * s, boxH);
    ctx.fillStyle = '#0b0b14';
    ctx.fillText(caption, x + 0.3 * s, top + 1.02 * s);
  }
}

// An address with its password hidden: "rtsp://user:***@…", up to the last '@' so a password
// holding '@' shows no tail.
export function hidePassword(url: string): string {
  return url.replace(/:\/\/([^:/@]+):.*@/, '://$1:***@');
}
