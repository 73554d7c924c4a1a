import { FolderOpen, ImageUp, RotateCcw } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import type { ProcessResult } from '../../lib/api/documents';
import type { OpenPdf } from './useWorkspaceFile';
import { classColour } from '../../lib/vision/vision';
import { OCR_BOX_COLOUR } from './workspaceRules';

export interface PicturePanelProps {
  name: string | null;
  preview: string | null;
  pdf: OpenPdf | null;
  file: string | null;
  pageResults: Record<string, ProcessResult>;
  result: ProcessResult | null;
  selectedBox: number | null;
  onSelectBox: (index: number | null) => void;
  busy: string | null;
  running: boolean;
  dragging: boolean;
  onPick: () => void;
  onReset: () => void;
  onPage: (index: number) => void;
}

interface Box {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  colour: string;
  label: string | null;
}

function boxesOf(result: ProcessResult | null): Box[] {
  if (!result) return [];
  if (result.ocr_lines) return result.ocr_lines.map((l) => ({ ...l, colour: OCR_BOX_COLOUR, label: null }));
  return (result.detections ?? []).map((d) => ({
    ...d,
    colour: classColour(d.class_id),
    label: `${d.label} ${Math.round(d.confidence * 100)}%`,
  }));
}

export function PicturePanel(p: PicturePanelProps) {
  const w = p.result?.image_width || 1000;
  const h = p.result?.image_height || 1000;
  const boxes = boxesOf(p.result);
  const size = p.result
    ? `${p.result.image_width} × ${p.result.image_height}px`
    : p.pdf
      ? `PDF ${p.pdf.pages.length}쪽`
      : 'PNG · JPG · WEBP · BMP · PDF';
  return (
    <Card className={classNames('flex min-w-0 flex-1 flex-col p-4', p.dragging && 'ring-2 ring-brand-400')}>
      <div className="mb-3 flex items-center gap-2">
        <div className="min-w-0 flex-1">
          <div className="truncate text-sm font-semibold text-white">{p.name ?? '입력 이미지'}</div>
          <div className="text-xs text-slate-500">{size}</div>
        </div>
        {p.file !== null && (
          <>
            <Button size="sm" icon={RotateCcw} onClick={p.onReset}>
              초기화
            </Button>
            <Button size="sm" icon={FolderOpen} onClick={p.onPick}>
              다른 파일
            </Button>
          </>
        )}
      </div>
      {p.pdf && p.pdf.pages.length > 1 && (
        <div className="mb-2 flex flex-wrap gap-1" role="group" aria-label="쪽">
          {p.pdf.pages.map((page, i) => (
            <button
              key={i}
              type="button"
              disabled={p.running || p.busy !== null}
              title={page === '' ? '아직 열지 않은 쪽' : undefined}
              onClick={() => p.onPage(i)}
              className={classNames(
                'relative rounded px-2 py-0.5 text-xs',
                page !== '' && page === p.file ? 'bg-brand-500 text-white' : 'bg-ink-800 text-slate-300',
              )}
            >
              {`${i + 1}p`}
              {page !== '' && p.pageResults[page] && (
                <span title="추론 완료" className="absolute -top-1 -right-1 h-2 w-2 rounded-full bg-emerald-400" />
              )}
            </button>
          ))}
        </div>
      )}
      <div className="relative flex min-h-0 flex-1 items-center justify-center overflow-auto rounded-lg bg-black/30">
        {p.preview === null ? (
          <button type="button" onClick={p.onPick} className="flex flex-col items-center gap-2 p-10 text-center text-slate-400">
            <ImageUp size={32} aria-hidden />
            <span className="text-sm text-white">이미지를 끌어다 놓거나 클릭하세요</span>
            <span className="text-xs">PNG, JPG, WEBP, BMP, PDF · 모든 처리는 이 PC 안에서만</span>
          </button>
        ) : (
          <div className="relative max-h-full">
            <img alt="입력 이미지" src={p.preview} className="block max-h-[60vh] max-w-full" />
            <svg
              viewBox={`0 0 ${w} ${h}`}
              preserveAspectRatio="none"
              className="absolute inset-0 h-full w-full"
              data-testid="workspace-boxes"
            >
              {boxes.map((b, i) => {
                const chosen = p.selectedBox === i;
                const dim = p.selectedBox !== null && !chosen;
                return (
                  <g key={i} opacity={dim ? 0.35 : 1} onClick={() => p.onSelectBox(i)} data-box={i}>
                    <rect
                      x={b.x1 * w}
                      y={b.y1 * h}
                      width={(b.x2 - b.x1) * w}
                      height={(b.y2 - b.y1) * h}
                      fill={b.colour}
                      fillOpacity={chosen ? 0.22 : 0.08}
                      stroke={b.colour}
                      strokeWidth={chosen ? 3 : 2}
                      vectorEffect="non-scaling-stroke"
                    />
                    {b.label && (
                      <text x={b.x1 * w} y={b.y1 * h} dy={-4} fill={b.colour} fontSize={Math.max(12, w / 60)}>
                        {b.label}
                      </text>
                    )}
                  </g>
                );
              })}
            </svg>
            {p.running && <div className="shimmer pointer-events-none absolute inset-0" data-testid="scanning-band" />}
          </div>
        )}
        {p.busy !== null && (
          <div className="absolute inset-0 flex items-center justify-center bg-black/60 text-sm text-white">{p.busy}</div>
        )}
      </div>
    </Card>
  );
}
