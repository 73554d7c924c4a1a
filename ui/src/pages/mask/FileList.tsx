import { FileText, X } from 'lucide-react';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import { isDocument, itemName, statusLine, type MaskItem } from './maskRules';

export interface FileListProps {
  items: MaskItem[];
  selected: number;
  onSelect: (index: number) => void;
  onRemove: (path: string) => void;
}

export function FileList({ items, selected, onSelect, onRemove }: FileListProps) {
  return (
    <Card className="w-[230px] shrink-0 space-y-1 overflow-y-auto p-2" aria-label="파일 목록" role="list">
      {items.map((item, i) => (
        <div
          key={item.path}
          role="listitem"
          className={classNames('flex items-start gap-1 rounded-lg px-2 py-2', i === selected ? 'bg-brand-500/15 ring-1 ring-brand-500/40' : 'hover:bg-ink-800/60')}
        >
          <button type="button" className="min-w-0 flex-1 text-left" onClick={() => onSelect(i)} title={item.path}>
            <div className="flex items-center gap-1 truncate text-sm text-white">
              {isDocument(item.path) && <FileText size={12} aria-label="한글 문서" />}
              {itemName(item)}
            </div>
            <div className={classNames('text-xs', item.state === 'error' ? 'text-red-400' : item.state === 'saved' ? 'text-emerald-400' : 'text-slate-500')}>
              {statusLine(item)}
            </div>
          </button>
          <button
            type="button"
            title="목록에서 빼기"
            aria-label="목록에서 빼기"
            className="text-slate-500 hover:text-red-400"
            onClick={() => onRemove(item.path)}
          >
            <X size={14} aria-hidden />
          </button>
        </div>
      ))}
    </Card>
  );
}
