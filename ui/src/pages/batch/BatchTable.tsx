import { CircleAlert, CircleCheck, LoaderCircle } from 'lucide-react';
import { classNames } from '../../components/classNames';
import { confidenceTone, formatPercent } from '../../components/format';
import type { Row } from './batchRules';

function StatusMark({ row, running }: { row: Row; running: boolean }) {
  if (row.result?.result_type === 'error') return <CircleAlert size={14} className="shrink-0 text-red-400" aria-label="오류" />;
  if (row.result) return <CircleCheck size={14} className="shrink-0 text-emerald-400" aria-label="완료" />;
  return (
    <LoaderCircle
      size={14}
      className={classNames('shrink-0', running ? 'animate-spin text-brand-300' : 'text-slate-600')}
      aria-label="대기"
    />
  );
}

function ResultCell({ row }: { row: Row }) {
  const r = row.result;
  if (!r) return <span className="text-slate-500">대기 중</span>;
  if (r.result_type === 'error') {
    return (
      <span className="block truncate text-red-400" title={r.error ?? undefined}>
        {r.error ?? ''}
      </span>
    );
  }
  const text = r.extracted_text ? r.extracted_text.replace(/\r?\n/g, ' ⏎ ') : '(결과 없음)';
  return (
    <span className="block truncate" title={r.error ?? r.extracted_text ?? undefined}>
      {text}
    </span>
  );
}

function ConfidenceCell({ row }: { row: Row }) {
  const r = row.result;
  const conf = r?.ocr_confidence ?? null;
  const tone = conf === null ? 'text-slate-500' : confidenceTone(conf);
  if (r?.result_type === 'object_detection') return <span className={tone}>{`${r.detections?.length ?? 0}개`}</span>;
  return <span className={tone}>{formatPercent(conf)}</span>;
}

// The drawn rows: results (newest 500) or the waiting queue (first 500).
export function BatchTable({ rows, running }: { rows: Row[]; running: boolean }) {
  return (
    <div className="min-h-0 flex-1 overflow-auto">
      <table className="w-full table-fixed text-left text-sm" data-testid="batch-table">
        <thead className="sticky top-0 bg-ink-900 text-xs text-slate-400">
          <tr>
            <th className="w-16 px-4 py-2">#</th>
            <th className="w-1/4 px-2 py-2">파일</th>
            <th className="px-2 py-2">결과</th>
            <th className="w-24 px-2 py-2">신뢰도</th>
            <th className="w-24 px-2 py-2">시간</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.number} className="border-t border-ink-800">
              <td className="px-4 py-1.5 font-mono text-xs text-slate-500">{row.number}</td>
              <td className="px-2 py-1.5">
                <div className="flex min-w-0 items-center gap-2">
                  <StatusMark row={row} running={running} />
                  <span className="truncate" title={row.result ? row.result.file_path : row.label}>
                    {row.label}
                  </span>
                </div>
              </td>
              <td className="px-2 py-1.5 text-slate-300">
                <ResultCell row={row} />
              </td>
              <td className="px-2 py-1.5 font-mono text-xs">
                <ConfidenceCell row={row} />
              </td>
              <td className="px-2 py-1.5 font-mono text-xs text-slate-400">
                {row.result ? `${row.result.processing_time_ms}ms` : '-'}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
