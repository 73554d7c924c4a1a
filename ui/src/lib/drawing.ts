import { useEffect, useState, type PointerEvent } from 'react';
import { readImageAsDataUrl } from './api/system';

// Boxes drawn over a shown picture, in fractions of it (origin top-left): the mosaic and masking
// pages share the drawing and the placing.

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

// CSS placement of a box over its picture.
export const boxStyle = (b: Box) => ({
  left: `${b.x1 * 100}%`,
  top: `${b.y1 * 100}%`,
  width: `${(b.x2 - b.x1) * 100}%`,
  height: `${(b.y2 - b.y1) * 100}%`,
});

const orderedBox = (a: Point, b: Point): Box => ({
  x1: Math.min(a.x, b.x),
  y1: Math.min(a.y, b.y),
  x2: Math.max(a.x, b.x),
  y2: Math.max(a.y, b.y),
});

// A box the user drew, corners ordered; none unless wider and taller than 0.005 of the picture.
export function drawnBox(a: Point, b: Point): Box | null {
  const box = orderedBox(a, b);
  return box.x2 - box.x1 <= 0.005 || box.y2 - box.y1 <= 0.005 ? null : box;
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

// Pressing on the picture starts a box at the pointer, moving stretches it, releasing hands what
// `make` builds of its two corners (when it builds anything) to `onDrawn`. Spread `handlers` on the
// picture's element; `drawing` is the box to show meanwhile.
export function useBoxDrawing<T>(make: (from: Point, to: Point) => T | null, onDrawn: (drawn: T) => void) {
  const [drag, setDrag] = useState<{ from: Point; to: Point } | null>(null);
  const at = (e: PointerEvent<HTMLElement>): Point => {
    const r = e.currentTarget.getBoundingClientRect();
    return { x: clamp01((e.clientX - r.left) / r.width), y: clamp01((e.clientY - r.top) / r.height) };
  };
  const handlers = {
    onPointerDown: (e: PointerEvent<HTMLElement>) => {
      const p = at(e);
      setDrag({ from: p, to: p });
    },
    onPointerMove: (e: PointerEvent<HTMLElement>) => {
      if (drag) setDrag({ ...drag, to: at(e) });
    },
    onPointerUp: () => {
      if (!drag) return;
      const drawn = make(drag.from, drag.to);
      setDrag(null);
      if (drawn) onDrawn(drawn);
    },
  };
  return { drawing: drag ? orderedBox(drag.from, drag.to) : null, handlers };
}

// The picture at `path` as a data URL; null while it loads, when it cannot be read, or without a
// path. `reload` asks again for the same path.
export function usePictureUrl(path: string | null, reload?: unknown): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    setUrl(null);
    if (path === null) return;
    let current = true;
    readImageAsDataUrl(path)
      .then((u) => current && setUrl(u))
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [path, reload]);
  return url;
}
