import { LoaderCircle } from 'lucide-react';
import { useEffect, useState, type PointerEvent } from 'react';
import type { Spot } from '../../lib/api/blur';
import { readImageAsDataUrl } from '../../lib/api/system';
import { classNames } from '../../components/classNames';
import { clamp01, drawnSpot, kindLabel, type BlurItem } from './blurRules';

interface Point {
  x: number;
  y: number;
}

const box = (s: { x1: number; y1: number; x2: number; y2: number }) => ({
  left: `${s.x1 * 100}%`,
  top: `${s.y1 * 100}%`,
  width: `${(s.x2 - s.x1) * 100}%`,
  height: `${(s.y2 - s.y1) * 100}%`,
});

// The selected photo with its spots: a click toggles a spot, dragging elsewhere draws a new one.
export function PhotoView({ item, onSpots }: { item: BlurItem; onSpots: (spots: Spot[]) => void }) {
  const [picture, setPicture] = useState<string | null>(null);
  const [drag, setDrag] = useState<{ from: Point; to: Point } | null>(null);

  useEffect(() => {
    let current = true;
    setPicture(null);
    readImageAsDataUrl(item.path)
      .then((url) => current && setPicture(url))
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [item.path, item.id]);

  const spots = item.photo?.spots ?? [];
  const at = (e: PointerEvent<HTMLDivElement>): Point => {
    const r = e.currentTarget.getBoundingClientRect();
    return { x: clamp01((e.clientX - r.left) / r.width), y: clamp01((e.clientY - r.top) / r.height) };
  };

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
        onPointerDown={(e) => {
          const p = at(e);
          setDrag({ from: p, to: p });
        }}
        onPointerMove={(e) => drag && setDrag({ ...drag, to: at(e) })}
        onPointerUp={() => {
          if (!drag) return;
          const spot = drawnSpot(drag.from, drag.to);
          setDrag(null);
          if (spot) onSpots([...spots, spot]);
        }}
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
            style={box(s)}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={() => onSpots(spots.map((t, j) => (j === i ? { ...t, on: !t.on } : t)))}
          />
        ))}
        {drag && (
          <div
            className="pointer-events-none absolute border-2 border-red-400"
            style={box({
              x1: Math.min(drag.from.x, drag.to.x),
              y1: Math.min(drag.from.y, drag.to.y),
              x2: Math.max(drag.from.x, drag.to.x),
              y2: Math.max(drag.from.y, drag.to.y),
            })}
          />
        )}
      </div>
      <p className="text-xs text-slate-500">흐린 상자가 저장할 때 모자이크돼요 · 눌러서 켜고 끄기 · 끌어서 직접 더하기</p>
    </div>
  );
}
