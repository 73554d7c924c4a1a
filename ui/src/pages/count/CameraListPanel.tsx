import { Trash2 } from 'lucide-react';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import type { CameraConfig } from '../../lib/api/ipcam';

export interface CameraListPanelProps {
  cameras: CameraConfig[];
  selectedId: string | null;
  running: string[];
  onSelect: (id: string) => void;
  onDelete: (camera: CameraConfig) => void;
}

export function CameraListPanel({ cameras, selectedId, running, onSelect, onDelete }: CameraListPanelProps) {
  return (
    <Card className="w-[200px] shrink-0 space-y-1 p-2">
      {cameras.map((camera) => {
        const on = running.includes(camera.id);
        return (
          <div
            key={camera.id}
            className={classNames(
              'group relative rounded-lg px-3 py-2',
              camera.id === selectedId ? 'bg-brand-500/15 ring-1 ring-brand-500/40' : 'hover:bg-ink-800/60',
            )}
          >
            <button type="button" className="block w-full text-left" onClick={() => onSelect(camera.id)}>
              <div className="truncate text-sm text-white">{camera.name}</div>
              <div className={classNames('text-xs', on ? 'text-emerald-400' : 'text-slate-500')}>{on ? '세는 중' : '멈춤'}</div>
            </button>
            <button
              type="button"
              title="카메라 지우기"
              aria-label="카메라 지우기"
              className="absolute top-2 right-2 hidden text-slate-500 group-hover:block hover:text-red-400"
              onClick={() => onDelete(camera)}
            >
              <Trash2 size={14} aria-hidden />
            </button>
          </div>
        );
      })}
    </Card>
  );
}
