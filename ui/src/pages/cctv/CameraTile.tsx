import { Save, Square } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import type { CameraConfig, IpcamFrame, IpcamStatus } from '../../lib/api/ipcam';
import { drawDetectionBoxes, labelCounts } from '../../lib/vision/vision';
import { badgeOf } from './cctvRules';

export interface CameraTileProps {
  camera: CameraConfig;
  frame: IpcamFrame | null;
  status: IpcamStatus | null;
  threshold: number;
  onCapture: () => void;
  onStop: () => void;
}

export function CameraTile({ camera, frame, status, threshold, onCapture, onStop }: CameraTileProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const w = frame?.width || 960;
  const h = frame?.height || 540;
  useEffect(() => {
    const ctx = canvas.current?.getContext('2d');
    if (ctx) drawDetectionBoxes(ctx, w, h, frame?.detections ?? null, threshold);
  }, [frame, threshold, w, h]);
  const badge = badgeOf(status?.state);
  const top = frame?.predictions?.[0];
  const chips = labelCounts(frame?.detections, threshold).slice(0, 4);
  return (
    <Card className="overflow-hidden" role="region" aria-label={camera.name}>
      <div className="relative bg-black" style={{ aspectRatio: `${w} / ${h}` }}>
        {frame ? (
          <>
            <img alt={camera.name} src={`data:image/jpeg;base64,${frame.image}`} className="absolute inset-0 h-full w-full" />
            <canvas ref={canvas} width={w} height={h} className="absolute inset-0 h-full w-full" />
          </>
        ) : (
          <div className="absolute inset-0 flex items-center justify-center text-sm text-slate-400">{status?.message ?? '카메라에 연결하는 중…'}</div>
        )}
        <span className={classNames('absolute top-2 right-2 rounded px-2 py-0.5 text-xs font-bold text-white', badge.tone)} data-testid="tile-badge">
          {badge.text}
        </span>
        {top && typeof top.label === 'string' && (
          <span className="absolute top-2 left-2 rounded bg-black/65 px-2 py-0.5 text-white">{`${top.label} ${Math.round(Number(top.confidence) * 100)}%`}</span>
        )}
        {frame && status?.state === 'reconnecting' && (
          <div className="absolute inset-x-0 bottom-0 bg-amber-500/90 px-2 py-1 text-xs text-black">{status.message}</div>
        )}
      </div>
      <div className="flex items-center gap-2 p-2 text-xs">
        <span className="font-semibold text-white">{camera.name}</span>
        {chips.map((c) => (
          <span key={c.label} className="rounded px-1.5" style={{ color: c.colour }}>{`${c.label} ${c.count}`}</span>
        ))}
        <span className="ml-auto text-slate-500">{frame ? `${frame.fps.toFixed(1)}fps · ${frame.ms}ms` : ''}</span>
        <Button size="sm" icon={Save} title="캡처 저장 (PNG + JSON)" aria-label="캡처 저장" disabled={!frame} onClick={onCapture} />
        <Button size="sm" variant="danger" icon={Square} onClick={onStop}>
          정지
        </Button>
      </div>
    </Card>
  );
}
