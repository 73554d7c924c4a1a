import { Film, LoaderCircle, X } from 'lucide-react';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import { baseName } from '../../lib/paths';
import { isVideo, statusLine, type BlurItem } from './blurRules';

export interface ItemListProps {
  items: BlurItem[];
  selectedId: string | null;
  onSelect: (id: string) => void;
  onRemove: (id: string) => void;
}

export function ItemList({ items, selectedId, onSelect, onRemove }: ItemListProps) {
  return (
    <Card className="w-[220px] shrink-0 space-y-1 overflow-y-auto p-2">
      {items.map((item) => {
        const busy = item.state === 'scanning' || item.state === 'running';
        return (
          <div
            key={item.id}
            className={classNames(
              'flex items-start gap-1 rounded-lg px-2 py-2',
              item.id === selectedId ? 'bg-brand-500/15 ring-1 ring-brand-500/40' : 'hover:bg-ink-800/60',
            )}
          >
            <button type="button" className="min-w-0 flex-1 text-left" onClick={() => onSelect(item.id)}>
              <div className="flex items-center gap-1 truncate text-sm text-white">
                {isVideo(item.path) && <Film size={12} aria-label="영상" />}
                {baseName(item.path)}
              </div>
              <div
                className={classNames(
                  'flex items-center gap-1 text-xs',
                  item.state === 'saved' ? 'text-emerald-400' : item.state === 'error' ? 'text-red-400' : 'text-slate-500',
                )}
              >
                {busy && <LoaderCircle size={10} className="animate-spin" aria-hidden />}
                {statusLine(item)}
              </div>
            </button>
            <button
              type="button"
              title="목록에서 빼기"
              aria-label="목록에서 빼기"
              disabled={item.state === 'running'}
              className="text-slate-500 hover:text-red-400 disabled:opacity-30"
              onClick={() => onRemove(item.id)}
            >
              <X size={14} aria-hidden />
            </button>
          </div>
        );
      })}
    </Card>
  );
}
