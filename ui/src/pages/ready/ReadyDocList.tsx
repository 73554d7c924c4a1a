import { X } from 'lucide-react';
import { Card } from '../../components/Card';
import { RowDeleteButton } from '../../components/RowDeleteButton';
import { classNames } from '../../components/classNames';
import type { ReadySummary } from '../../lib/api/ready';
import { STATUS_LABELS } from './readyRules';

interface ReadyDocListProps {
  inputs: string[];
  listed: [string, string][];
  selected: string | null;
  // The last run's, for each document's status.
  summary: ReadySummary | null;
  running: boolean;
  onSelect: (path: string) => void;
  onRemove: (input: string) => void;
}

const tone = (status: string) => (status === 'ok' ? 'text-emerald-400' : status === 'error' ? 'text-red-400' : 'text-slate-500');

// The documents the inputs list, each chosen by a click and marked with how the last run went;
// below them the inputs themselves, each with its ✕ (a document inside a folder goes with it).
export function ReadyDocList({ inputs, listed, selected, summary, running, onSelect, onRemove }: ReadyDocListProps) {
  const statusOf = (path: string) => summary?.files.find((f) => f.path === path)?.status ?? null;
  return (
    <Card className="space-y-2 p-4 text-sm" role="region" aria-label="문서">
      <div>
        <div className="font-semibold text-white">문서</div>
        <div className="text-xs text-slate-500">{`${listed.length}개`}</div>
      </div>
      {inputs.length > 0 && listed.length === 0 && <p className="text-xs text-slate-400">읽을 문서(HWP·HWPX·PDF·엑셀·글)가 없어요</p>}
      <div className="max-h-72 space-y-1 overflow-y-auto">
        {listed.map(([path, rel]) => {
          const status = statusOf(path);
          return (
            <button
              key={path}
              type="button"
              title={path}
              onClick={() => onSelect(path)}
              className={classNames(
                'flex w-full items-center gap-2 rounded px-2 py-1 text-left',
                path === selected ? 'bg-brand-500/15 ring-1 ring-brand-500/40' : 'hover:bg-ink-800/60',
              )}
            >
              <span className="min-w-0 flex-1 truncate">{rel}</span>
              {status && <span className={classNames('text-xs', tone(status))}>{STATUS_LABELS[status] ?? status}</span>}
            </button>
          );
        })}
      </div>
      {inputs.length > 0 && (
        <div className="space-y-1 border-t border-ink-700 pt-2">
          <div className="text-xs text-slate-400">넣은 곳</div>
          {inputs.map((p) => (
            <div key={p} className="flex items-center gap-1 text-xs">
              <span className="min-w-0 flex-1 truncate" title={p}>
                {p}
              </span>
              <RowDeleteButton title="빼기" icon={X} size={12} onHover={false} disabled={running} onDelete={() => onRemove(p)} />
            </div>
          ))}
        </div>
      )}
    </Card>
  );
}
