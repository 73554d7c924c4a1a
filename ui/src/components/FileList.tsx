import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { Card } from './Card';
import { classNames } from './classNames';
import { LIST_COLUMN } from './columns';
import { RowDeleteButton } from './RowDeleteButton';

export interface FileListEntry {
  key: string;
  path: string; // the row's tooltip
  name: string;
  mark?: ReactNode; // a small icon before the name
  status: ReactNode;
  state: string; // "error" and "saved" colour the status line
  fixed?: boolean; // cannot be taken out now
}

const tone = (state: string) => (state === 'error' ? 'text-red-400' : state === 'saved' ? 'text-emerald-400' : 'text-slate-500');

// The files of a page as a column: each chosen by a click, with its status line and its ✕.
export function FileList({
  entries,
  selected,
  onSelect,
  onRemove,
  className,
}: {
  entries: FileListEntry[];
  selected: string | null;
  onSelect: (key: string) => void;
  onRemove: (key: string) => void;
  className: string;
}) {
  return (
    <Card className={classNames('space-y-1 overflow-y-auto p-2', LIST_COLUMN, className)} aria-label="파일 목록" role="list">
      {entries.map((entry) => (
        <div
          key={entry.key}
          role="listitem"
          title={entry.path}
          className={classNames(
            'flex items-start gap-1 rounded-lg px-2 py-2',
            entry.key === selected ? 'bg-brand-500/15 ring-1 ring-brand-500/40' : 'hover:bg-ink-800/60',
          )}
        >
          <button
            type="button"
            aria-pressed={entry.key === selected}
            className="min-w-0 flex-1 text-left"
            onClick={() => onSelect(entry.key)}
          >
            <div className="flex items-center gap-1 truncate text-sm text-white">
              {entry.mark}
              {entry.name}
            </div>
            <div className={classNames('flex items-center gap-1 text-xs', tone(entry.state))}>{entry.status}</div>
          </button>
          <RowDeleteButton
            title="목록에서 빼기"
            icon={X}
            onHover={false}
            disabled={entry.fixed}
            onDelete={() => onRemove(entry.key)}
          />
        </div>
      ))}
    </Card>
  );
}
