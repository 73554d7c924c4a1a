import { ChevronLeft, ChevronRight, RotateCw } from 'lucide-react';
import { Button } from '../../components/Button';
import { classNames } from '../../components/classNames';
import type { BoxFinding } from '../../lib/api/mask';
import { boxStyle, useBoxDrawing, usePictureUrl } from '../../lib/drawing';
import { drawnFinding, type MaskItem } from './maskRules';

export interface BoxViewerProps {
  item: MaskItem;
  page: number;
  onPage: (page: number) => void;
  onRotate: () => void;
  onFindings: (findings: BoxFinding[]) => void;
}

// A page picture with its boxes: a click switches a box, dragging elsewhere draws a new one.
export function BoxViewer({ item, page, onPage, onRotate, onFindings }: BoxViewerProps) {
  const shown = item.doc?.pages[page] ?? null;
  const picture = usePictureUrl(shown?.image ?? null);
  const pages = item.doc?.pages.length ?? 0;
  const findings = shown?.findings ?? [];
  const { drawing, handlers } = useBoxDrawing(drawnFinding, (finding) => onFindings([...findings, finding]));

  return (
    <div className="space-y-2">
      <div className="flex items-center gap-2 text-sm">
        {pages > 1 && (
          <Button size="sm" icon={ChevronLeft} aria-label="이전 쪽" disabled={page === 0} onClick={() => onPage(page - 1)} />
        )}
        {pages > 0 && <span className="tabular-nums text-slate-400">{`${page + 1} / ${pages} 쪽`}</span>}
        {pages > 1 && (
          <Button size="sm" icon={ChevronRight} aria-label="다음 쪽" disabled={page >= pages - 1} onClick={() => onPage(page + 1)} />
        )}
        <Button
          size="sm"
          icon={RotateCw}
          className="ml-auto"
          disabled={item.state === 'scanning'}
          title="사진이 옆으로 누웠거나 거꾸로면 눌러서 돌린 뒤 다시 찾아요"
          onClick={onRotate}
        >
          {item.rotate === 0 ? '돌리기' : `돌리기 (${item.rotate}°)`}
        </Button>
      </div>
      {picture === null || shown === null ? (
        <div className="flex h-64 items-center justify-center text-sm text-slate-400">
          {item.state === 'scanning' ? '찾는 중…' : item.error}
        </div>
      ) : (
        <div
          className="relative w-full touch-none select-none"
          style={{ aspectRatio: `${shown.width} / ${shown.height}` }}
          data-testid="mask-picture"
          {...handlers}
        >
          <img alt="쪽 그림" src={picture} draggable={false} className="absolute inset-0 h-full w-full" />
          {findings.map((f, i) => (
            <button
              key={i}
              type="button"
              title={`${f.label} ${f.preview} — 눌러서 ${f.on ? '가리지 않기' : '가리기'}`}
              className={classNames('absolute', f.on ? 'bg-redact ring-2 ring-red-500' : 'border-2 border-dashed border-slate-400')}
              style={boxStyle(f)}
              onPointerDown={(e) => e.stopPropagation()}
              onClick={() => onFindings(findings.map((g, j) => (j === i ? { ...g, on: !g.on } : g)))}
            />
          ))}
          {drawing && <div className="pointer-events-none absolute border-2 border-red-400" style={boxStyle(drawing)} />}
        </div>
      )}
      <p className="text-xs text-slate-500">상자를 누르면 켜고 끕니다 · 그림 위를 끌면 직접 가릴 곳을 더합니다</p>
    </div>
  );
}
