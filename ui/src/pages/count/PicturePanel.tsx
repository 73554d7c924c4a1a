import { ArrowLeftRight, PenLine, Play, Square } from 'lucide-react';
import type { MouseEvent } from 'react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import type { CountLine } from '../../lib/api/counter';
import type { IpcamFrame } from '../../lib/api/ipcam';
import { CountCanvas } from './CountCanvas';
import { clickPoint, type Point } from './countRules';

export interface PicturePanelProps {
  running: boolean;
  frame: IpcamFrame | null;
  status: string;
  line: CountLine | null;
  drawing: boolean;
  start: Point | null;
  onStart: () => void;
  onStop: () => void;
  onToggleDrawing: () => void;
  onFlip: () => void;
  onClick: (point: Point) => void;
}

function lineButtonLabel(drawing: boolean, start: Point | null, line: CountLine | null): string {
  if (drawing) return start ? '끝점을 누르세요' : '시작점을 누르세요';
  return line ? '선 다시 긋기' : '선 긋기';
}

export function PicturePanel(props: PicturePanelProps) {
  const { running, frame, status, line, drawing, start } = props;
  const click = (e: MouseEvent<HTMLDivElement>) => {
    props.onClick(clickPoint(e.currentTarget.getBoundingClientRect(), e.clientX, e.clientY));
  };
  const aspect = frame && frame.width > 0 && frame.height > 0 ? `${frame.width} / ${frame.height}` : '16 / 9';
  return (
    <Card className="min-w-0 flex-1 space-y-3 p-4 text-sm">
      <div className="flex items-center gap-2">
        {running ? (
          <Button variant="danger" icon={Square} onClick={props.onStop}>
            멈추기
          </Button>
        ) : (
          <Button variant="primary" icon={Play} onClick={props.onStart}>
            세기 시작
          </Button>
        )}
        <Button icon={PenLine} onClick={props.onToggleDrawing}>
          {lineButtonLabel(drawing, start, line)}
        </Button>
        <Button icon={ArrowLeftRight} onClick={props.onFlip} disabled={!line}>
          방향 바꾸기
        </Button>
        <span className="ml-auto truncate text-xs text-slate-400" data-testid="count-status">
          {status}
        </span>
      </div>
      <div className="flex items-center justify-center rounded-lg bg-black p-2">
        <div
          className="relative w-full"
          style={{ aspectRatio: aspect, cursor: drawing ? 'crosshair' : undefined }}
          onClick={click}
          data-testid="count-picture"
        >
          {frame ? (
            <img alt="카메라 영상" className="absolute inset-0 h-full w-full" src={`data:image/jpeg;base64,${frame.image}`} />
          ) : (
            <div className="absolute inset-0 flex items-center justify-center px-6 text-center text-slate-400">
              {running ? '연결 중…' : '세기 시작을 누르면 영상이 나와요. 선은 영상이 나온 뒤 그리면 편해요'}
            </div>
          )}
          <CountCanvas frame={frame} line={line} start={start} />
        </div>
      </div>
      <p className="text-xs text-slate-500">
        입구 문턱을 가로지르게 선을 그어요 · 초록 화살표 쪽으로 넘으면 &apos;들어옴&apos; · 노란 점(발끝)이 선을 넘을 때 세요
      </p>
    </Card>
  );
}
