import { useEffect, useRef } from 'react';
import type { CountLine } from '../../lib/api/counter';
import type { IpcamFrame } from '../../lib/api/ipcam';
import { inArrow, type Point } from './countRules';

const PERSON = '#facc15';
const LINE = '#f43f5e';
const ARROW = '#22c55e';

function draw(ctx: CanvasRenderingContext2D, width: number, height: number, frame: IpcamFrame | null, line: CountLine | null, start: Point | null) {
  ctx.clearRect(0, 0, width, height);
  const s = Math.max(2, Math.round(Math.min(width, height) / 200));
  const dot = (x: number, y: number, r: number, colour: string) => {
    ctx.fillStyle = colour;
    ctx.beginPath();
    ctx.arc(x, y, r, 0, Math.PI * 2);
    ctx.fill();
  };

  // People and the point they stand on, which is what crosses the line.
  ctx.strokeStyle = PERSON;
  ctx.lineWidth = s;
  for (const d of frame?.detections ?? []) {
    if (d.label !== 'person' || d.confidence < 0.35) continue;
    ctx.strokeRect(d.x1 * width, d.y1 * height, (d.x2 - d.x1) * width, (d.y2 - d.y1) * height);
    dot(((d.x1 + d.x2) / 2) * width, d.y2 * height, 2 * s, PERSON);
  }

  if (line) {
    ctx.strokeStyle = LINE;
    ctx.lineWidth = 2 * s;
    ctx.beginPath();
    ctx.moveTo(line.x1 * width, line.y1 * height);
    ctx.lineTo(line.x2 * width, line.y2 * height);
    ctx.stroke();

    const arrow = inArrow(line, width, height);
    ctx.strokeStyle = ARROW;
    ctx.fillStyle = ARROW;
    ctx.beginPath();
    ctx.moveTo(arrow.tail.x, arrow.tail.y);
    ctx.lineTo(arrow.shaftEnd.x, arrow.shaftEnd.y);
    ctx.stroke();
    ctx.beginPath();
    ctx.moveTo(arrow.tip.x, arrow.tip.y);
    ctx.lineTo(arrow.corners[0].x, arrow.corners[0].y);
    ctx.lineTo(arrow.corners[1].x, arrow.corners[1].y);
    ctx.closePath();
    ctx.fill();
    ctx.font = `bold ${arrow.fontSize}px sans-serif`;
    ctx.fillText('들어옴', arrow.label.x, arrow.label.y);
  }

  if (start) dot(start.x * width, start.y * height, 3 * s, LINE);
}

// The overlay over the camera picture: people, the count line with its "in" arrow, and the start
// point of a line being drawn.
export function CountCanvas({ frame, line, start }: { frame: IpcamFrame | null; line: CountLine | null; start: Point | null }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const width = frame?.width || 960;
  const height = frame?.height || 540;
  useEffect(() => {
    const ctx = ref.current?.getContext('2d');
    if (ctx) draw(ctx, width, height, frame, line, start);
  }, [frame, line, start, width, height]);
  return <canvas ref={ref} width={width} height={height} className="absolute inset-0 h-full w-full" />;
}
