import { LoaderCircle } from 'lucide-react';
import type { Spot } from '../../lib/api/blur';
import { boxStyle, useBoxDrawing, usePictureUrl } from '../../lib/drawing';
import { classNames } from '../../components/classNames';
import { drawnSpot, kindLabel, type BlurItem } from './blurRules';

// The selected photo with its spots: a click toggles a spot, dragging elsewhere draws a new one.
export function PhotoView({ item, onSpots }: { item: BlurItem; onSpots: (spots: Spot[]) => void }) {
  // A photo added again (a new id) is read again.
  const picture = usePictureUrl(item.path, item.id);
  const spots = item.photo?.spots ?? [];
  const { drawing, handlers } = useBoxDrawing(drawnSpot, (spot) => onSpots([...spots, spot]));

  if (picture === null || item.photo === null) {
    return (
      <div className="flex h-64 items-center justify-center gap-2 text-sm text-slate-400">
        {item.state === 'scanning' ? (
          <>
            <LoaderCircle size={16} className="animate-spin" aria-hidden />
            찾는 중… (처음엔 모델을 불러오느라 조금 걸려요)
          </>
        ) : (
          item.error
        )}
      </div>
    );
  }

  const aspect = `${item.photo.width} / ${item.photo.height}`;
  return (
    <div className="space-y-2">
      <div
        className="checkerboard relative w-full touch-none select-none"
        style={{ aspectRatio: aspect }}
        data-testid="blur-picture"
        {...handlers}
      >
        <img alt="사진" src={picture} className="absolute inset-0 h-full w-full" draggable={false} />
        {spots.map((s, i) => (
          <button
            key={i}
            type="button"
            title={`${kindLabel(s.kind)} — 눌러서 ${s.on ? '가리지 않기' : '가리기'}`}
            className={classNames(
              'absolute',
              s.on ? 'ring-2 ring-red-500 backdrop-blur-md' : 'border-2 border-dashed border-slate-400',
            )}
            style={boxStyle(s)}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={() => onSpots(spots.map((t, j) => (j === i ? { ...t, on: !t.on } : t)))}
          />
        ))}
        {drawing && <div className="pointer-events-none absolute border-2 border-red-400" style={boxStyle(drawing)} />}
      </div>
      <p className="text-xs text-slate-500">흐린 상자가 저장할 때 모자이크돼요 · 눌러서 켜고 끄기 · 끌어서 직접 더하기</p>
    </div>
  );
}
