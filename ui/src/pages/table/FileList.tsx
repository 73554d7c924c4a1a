import { LoaderCircle, X } from 'lucide-react';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import { baseName } from '../../lib/paths';
import { statusLine, type FileItem } from './tableRules';

interface FileListProps {
  items: FileItem[];
  selected: number;
  onSelect: (index: number) => void;
  onRemove: (path: string) => void;
}

// The added files in the order they came, each with how its scan went.
export function FileList({ items, selected, onSelect, onRemove }: FileListProps) {
  return (
    <Card className="w-[220px] shrink-0 overflow-y-auto p-2 text-sm">
      <ul aria-label="파일 목록" className="space-y-1">
        {items.map((item, i) => (
          <li
            key={item.path}
            title={item.path}
            className={classNames(
              'group flex items-start gap-1 rounded-lg px-2 py-1.5',
              i === selected ? 'bg-brand-500/20 text-white' : 'hover:bg-ink-800/60',
            )}
          >
            <button
              type="button"
              aria-pressed={i === selected}
              onClick={() => onSelect(i)}
              className="min-w-0 flex-1 text-left"
            >
              <div className="truncate">{baseName(item.path)}</div>
              <div className={classNames('flex items-center gap-1 text-xs', item.state === 'error' ? 'text-red-400' : 'text-slate-400')}>
                {item.state === 'scanning' && <LoaderCircle size={12} className="animate-spin" aria-hidden />}
                <span className="truncate">{statusLine(item)}</span>
              </div>
            </button>
            <button
              type="button"
              title="목록에서 빼기"
              aria-label={`${baseName(item.path)} 목록에서 빼기`}
              className="opacity-0 group-hover:opacity-100 focus:opacity-100"
              onClick={() => onRemove(item.path)}
            >
              <X size={14} aria-hidden />
            </button>
          </li>
        ))}
      </ul>
    </Card>
  );
}
