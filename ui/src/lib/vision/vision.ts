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

export type DetectionTarget = Pick<
  CanvasRenderingContext2D,
  'strokeRect' | 'fillRect' | 'fillText' | 'measureText' | 'strokeStyle' | 'fillStyle' | 'lineWidth' | 'font' | 'textBaseline'
>;

// Each detection at or above `threshold` on a picture of w × h: its box in its class colour, with a
// line and a font as thick as the picture is large, and a tab "{label} {percent}%" above the box
// (inside it when there is no room above).
export function drawDetections(
  ctx: DetectionTarget,
  w: number,
  h: number,
  detections: DetectionBox[] | null,
  threshold = 0,
  family = 'sans-serif',
) {
  const short = Math.min(w, h);
  const line = Math.max(2, Math.round(short / 220));
  const size = Math.max(13, Math.round(short / 32));
  ctx.textBaseline = 'top';
  ctx.font = `600 ${size}px ${family}`;
  for (const d of detections ?? []) {
    if (d.confidence < threshold) continue;
    const colour = classColour(d.class_id);
    const x = d.x1 * w;
    const y = d.y1 * h;
    ctx.strokeStyle = colour;
    ctx.lineWidth = line;
    ctx.strokeRect(x, y, (d.x2 - d.x1) * w, (d.y2 - d.y1) * h);
    const label = `${d.label} ${Math.round(d.confidence * 100)}%`;
    const tabH = size * 1.4;
    const tabY = y - tabH >= 0 ? y - tabH : y;
    ctx.fillStyle = colour;
    ctx.fillRect(x, tabY, ctx.measureText(label).width + size * 0.6, tabH);
    ctx.fillStyle = '#0b1020';
    ctx.fillText(label, x + size * 0.3, tabY + size * 0.2);
  }
}

export type BoxTarget = DetectionTarget & Pick<CanvasRenderingContext2D, 'clearRect'>;

// The live boxes over a camera picture, on a canvas of their own.
export function drawDetectionBoxes(ctx: BoxTarget, w: number, h: number, detections: DetectionBox[] | null, threshold: number) {
  ctx.clearRect(0, 0, w, h);
  drawDetections(ctx, w, h, detections, threshold, "Pretendard, 'Malgun Gothic', sans-serif");
}

// An address with its password hidden: "rtsp://user:***@…", up to the last '@' so a password
// holding '@' shows no tail.
export function hidePassword(url: string): string {
  return url.replace(/:\/\/([^:/@]+):.*@/, '://$1:***@');
}
