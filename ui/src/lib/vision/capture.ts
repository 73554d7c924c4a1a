import { resultsSave } from '../api/results';
import type { JsonObject } from '../ipc/json';
import { drawDetectionBoxes, type FrameResult } from './vision';

// A capture: the picture at its own size with its boxes (and the top class of a classification),
// saved as PNG with the record beside it.
export async function saveCapture(
  kind: string,
  name: string,
  source: HTMLVideoElement | string,
  record: FrameResult & JsonObject,
  threshold: number,
) {
  let picture: CanvasImageSource;
  let w: number;
  let h: number;
  if (typeof source === 'string') {
    const img = new Image();
    img.src = source;
    await img.decode();
    picture = img;
    w = img.naturalWidth;
    h = img.naturalHeight;
  } else {
    picture = source;
    w = source.videoWidth;
    h = source.videoHeight;
  }
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('그림을 그릴 수 없습니다');
  const boxes = document.createElement('canvas');
  boxes.width = w;
  boxes.height = h;
  const boxCtx = boxes.getContext('2d');
  ctx.drawImage(picture, 0, 0, w, h);
  if (boxCtx) {
    drawDetectionBoxes(boxCtx, w, h, record.detections, threshold);
    ctx.drawImage(boxes, 0, 0);
  }
  const top = record.predictions?.[0];
  if (top) {
    const f = Math.max(16, Math.round(Math.min(w, h) / 22));
    const text = `${top.label} ${Math.round(top.confidence * 100)}%`;
    ctx.font = `700 ${f}px Pretendard, 'Malgun Gothic', sans-serif`;
    ctx.fillStyle = 'rgba(0, 0, 0, 0.65)';
    ctx.fillRect(f / 2, f / 2, ctx.measureText(text).width + f, 1.6 * f);
    ctx.fillStyle = '#ffffff';
    ctx.fillText(text, f, f / 2 + 1.1 * f);
  }
  const png = canvas.toDataURL('image/png').replace(/^data:image\/png;base64,/, '');
  const detections = record.detections ? record.detections.filter((d) => d.confidence >= threshold) : null;
  return resultsSave(kind, name, png, { ...record, detections, threshold });
}
