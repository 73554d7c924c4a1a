import { Save, Trash2 } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import { SIDE_COLUMN } from '../../components/columns';
import type { Spot } from '../../lib/api/blur';
import { isVideo, kindLabel, spotsOn, type BlurItem } from './blurRules';

export interface SpotPanelProps {
  item: BlurItem;
  onSpots: (spots: Spot[]) => void;
  onSave: () => void;
}

export function SpotPanel({ item, onSpots, onSave }: SpotPanelProps) {
  const video = isVideo(item.path);
  const spots = item.photo?.spots ?? [];
  return (
    <Card className={classNames('w-[280px] space-y-3 p-4 text-sm', SIDE_COLUMN)}>
      <div>
        <div className="font-semibold text-white">{`가릴 곳 ${spotsOn(item)}`}</div>
        <div className="text-xs text-slate-500">{video ? '영상은 전체 프레임에서 찾아요' : '사진'}</div>
      </div>
      {!video && (
        <>
          {spots.length === 0 ? (
            <p className="text-slate-400">찾은 곳이 없어요. 사진 위를 끌어 직접 가릴 수 있어요.</p>
          ) : (
            <ul className="max-h-80 space-y-1 overflow-y-auto">
              {spots.map((s, i) => (
                <li key={i} className="flex items-center gap-2">
                  <label className="flex flex-1 items-center gap-2">
                    <input
                      type="checkbox"
                      checked={s.on}
                      onChange={() => onSpots(spots.map((t, j) => (j === i ? { ...t, on: !t.on } : t)))}
                    />
                    {kindLabel(s.kind)}
                  </label>
                  {s.kind === 'manual' && (
                    <button
                      type="button"
                      title="지우기"
                      aria-label="지우기"
                      className="text-slate-500 hover:text-red-400"
                      onClick={() => onSpots(spots.filter((_, j) => j !== i))}
                    >
                      <Trash2 size={14} aria-hidden />
                    </button>
                  )}
                </li>
              ))}
            </ul>
          )}
          <Button variant="primary" icon={Save} className="w-full" onClick={onSave} disabled={item.photo === null}>
            {item.state === 'saved' ? '저장됨 — 다시 저장' : '모자이크 사진 저장'}
          </Button>
          <p className="text-xs text-slate-500">
            원본은 그대로 두고 저장 폴더(시스템 화면에서 바꿈)의 &apos;모자이크&apos; 에 &apos;이름_모자이크&apos; 로 저장해요. 사진 속 위치 정보도 지워져요.
          </p>
        </>
      )}
    </Card>
  );
}
