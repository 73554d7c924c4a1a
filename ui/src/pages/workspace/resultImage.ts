import type { ProcessResult } from '../../lib/api/documents';
import type { JsonObject } from '../../lib/ipc/json';
import { drawDetections, type DetectionTarget } from '../../lib/vision/vision';

// "결과 저장": the picture at full size with the detections drawn on it, and what is kept beside it.

export type DrawTarget = DetectionTarget & Pick<CanvasRenderingContext2D, 'drawImage'>;

export function drawResult(ctx: DrawTarget, picture: CanvasImageSource, w: number, h: number, result: ProcessResult) {
  ctx.drawImage(picture, 0, 0, w, h);
  drawDetections(ctx, w, h, result.detections);
  const short = Math.min(w, h);
  const top = result.predictions?.[0];
  if (top) {
    const big = Math.max(16, Math.round(short / 22));
    const text = `${top.label} ${Math.round(top.confidence * 100)}%`;
    ctx.font = `700 ${big}px sans-serif`;
    ctx.fillStyle = 'rgba(0, 0, 0, 0.65)';
    ctx.fillRect(0, 0, ctx.measureText(text).width + big, big * 1.6);
    ctx.fillStyle = '#ffffff';
    ctx.fillText(text, big * 0.5, big * 0.3);
  }
}

export function resultMeta(result: ProcessResult, source: string): JsonObject {
  return {
    source,
    model_id: result.model_id,
    result_type: result.result_type,
    processing_time_ms: result.processing_time_ms,
    detections: result.detections,
    predictions: result.predictions,
    threshold: 0,
  };
}

// The drawn picture as PNG in Base64, without the data-URL prefix.
export async function resultPng(previewUrl: string, result: ProcessResult): Promise<string> {
  const picture = new Image();
  picture.src = previewUrl;
  await picture.decode();
  const canvas = document.createElement('canvas');
  canvas.width = picture.naturalWidth;
  canvas.height = picture.naturalHeight;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('그림을 그릴 수 없습니다');
  drawResult(ctx, picture, canvas.width, canvas.height, result);
  return canvas.toDataURL('image/png').replace(/^data:image\/png;base64,/, '');
}
