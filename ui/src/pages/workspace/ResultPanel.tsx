import { FileText, FolderOpen, Save } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { EmptyState } from '../../components/EmptyState';
import { StatTile } from '../../components/StatTile';
import type { ProcessResult } from '../../lib/api/documents';
import { classColour } from '../../lib/vision/vision';
import { confidenceTone, labelCounts, percent } from './workspaceRules';

export interface ResultPanelProps {
  result: ProcessResult | null;
  running: boolean;
  hasFile: boolean;
  modelName: string | null;
  onHover: (index: number | null) => void;
  onSaveImage: () => void;
  onOpenResults: () => void;
}

const TITLES: Record<string, string> = {
  ocr: '텍스트 인식 결과',
  classification: '이미지 분류 결과',
  object_detection: '객체 탐지 결과',
};

function Figures({ result }: { result: ProcessResult }) {
  const detection = result.result_type === 'object_detection';
  const ocr = result.ocr_lines !== null;
  const conf = result.ocr_confidence;
  return (
    <div className="grid grid-cols-3 gap-2">
      <StatTile label="처리 시간" value={`${result.processing_time_ms}ms`} />
      {detection ? (
        <StatTile label="탐지 수" value={result.detections?.length ?? 0} />
      ) : (
        <StatTile label="신뢰도" value={conf === null ? '-' : percent(conf, 1)} tone={conf === null ? undefined : confidenceTone(conf)} />
      )}
      {ocr ? <StatTile label="텍스트 줄" value={result.ocr_lines?.length ?? 0} /> : <StatTile label="모델" value={result.model_id} />}
    </div>
  );
}

export function ResultPanel(p: ResultPanelProps) {
  const r = p.result;
  if (!r) {
    if (p.running) {
      return (
        <Card className="space-y-2 p-4" data-testid="result-placeholder">
          {[100, 90, 80, 70, 60, 50].map((width) => (
            <div key={width} className="shimmer h-3 rounded" style={{ width: `${width}%` }} />
          ))}
        </Card>
      );
    }
    return (
      <Card className="p-4">
        {p.hasFile ? (
          <EmptyState title="추론 준비 완료" desc={`'추론 시작'을 누르면 ${p.modelName ?? '선택한 모델'}로 분석합니다.`} />
        ) : (
          <EmptyState
            title="결과가 여기에 표시됩니다"
            desc="왼쪽에 이미지를 올리고 상단에서 모델을 고르세요. OCR, 분류, 객체 탐지를 지원합니다."
          />
        )}
      </Card>
    );
  }
  const kept = r.result_type === 'classification' || r.result_type === 'object_detection';
  return (
    <div className="space-y-3">
      <Figures result={r} />
      <Card className="space-y-3 p-4 text-sm">
        <div className="flex items-center gap-2">
          <div className="flex-1 font-semibold text-white">{TITLES[r.result_type] ?? r.result_type}</div>
          {r.result_type === 'ocr' && r.text_source === 'pdf' && (
            <span title="PDF 안에 든 글자를 그대로 읽어 OCR 오인식이 없습니다" className="rounded bg-emerald-500/15 px-2 py-0.5 text-xs text-emerald-300">
              PDF 글자 직접 추출
            </span>
          )}
          {kept && (
            <>
              <Button size="sm" icon={FolderOpen} onClick={p.onOpenResults} aria-label="결과 폴더 열기" title="결과 폴더 열기" />
              <Button size="sm" icon={Save} onClick={p.onSaveImage}>
                결과 저장
              </Button>
            </>
          )}
        </div>
        {r.ocr_lines !== null &&
          (r.ocr_lines.length === 0 ? (
            <p className="text-slate-400">텍스트 영역을 찾지 못했습니다. 더 선명하거나 큰 이미지를 사용해 보세요.</p>
          ) : (
            <ol className="max-h-72 space-y-1 overflow-y-auto">
              {r.ocr_lines.map((l, i) => (
                <li key={i} className="flex gap-2" onMouseEnter={() => p.onHover(i)} onMouseLeave={() => p.onHover(null)}>
                  <span className="w-6 text-right text-xs text-slate-500">{i + 1}</span>
                  <span className="flex-1">{l.text}</span>
                  <span className={confidenceTone(l.confidence)}>{percent(l.confidence, 1)}</span>
                </li>
              ))}
            </ol>
          ))}
        {r.predictions !== null && r.predictions.length > 0 && (
          <div className="space-y-2">
            <div>
              <div className="text-xs text-slate-400">Top-1 예측</div>
              <div className="text-lg text-white">{r.predictions[0]?.label}</div>
              <div className="text-xs text-slate-400">{`${percent(r.predictions[0]?.confidence ?? 0, 2)} · class #${r.predictions[0]?.class_id ?? 0}`}</div>
            </div>
            <ol className="space-y-1">
              {r.predictions.map((c, i) => (
                <li key={i} className="flex items-center gap-2">
                  <span className="w-4 text-xs text-slate-500">{i + 1}</span>
                  <span className="flex-1">{c.label}</span>
                  <span className="w-16 text-right">{percent(c.confidence, 2)}</span>
                  <div className="h-1.5 w-20 rounded bg-ink-700">
                    <div className="h-full rounded bg-brand-500" style={{ width: `${c.confidence * 100}%` }} />
                  </div>
                </li>
              ))}
            </ol>
          </div>
        )}
        {r.detections !== null &&
          (r.detections.length === 0 ? (
            <p className="text-slate-400">탐지된 객체가 없습니다 (신뢰도 25% 이상 기준).</p>
          ) : (
            <>
              <div className="flex flex-wrap gap-1">
                {labelCounts(r).map((c) => (
                  <span key={c.label} className="rounded px-2 py-0.5 text-xs" style={{ color: classColour(c.classId) }}>
                    {`${c.label} ${c.count}`}
                  </span>
                ))}
              </div>
              <ol className="max-h-72 space-y-1 overflow-y-auto">
                {r.detections.map((d, i) => (
                  <li key={i} className="flex gap-2" onMouseEnter={() => p.onHover(i)} onMouseLeave={() => p.onHover(null)}>
                    <FileText size={12} aria-hidden style={{ color: classColour(d.class_id) }} />
                    <span className="flex-1">{d.label}</span>
                    <span className="text-xs text-slate-500">
                      {`${Math.round((d.x2 - d.x1) * r.image_width)}×${Math.round((d.y2 - d.y1) * r.image_height)}px`}
                    </span>
                    <span>{percent(d.confidence, 1)}</span>
                  </li>
                ))}
              </ol>
            </>
          ))}
      </Card>
    </div>
  );
}
