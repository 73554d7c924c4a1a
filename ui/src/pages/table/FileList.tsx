import { LoaderCircle } from 'lucide-react';
import { FileList as Files } from '../../components/FileList';
import { baseName } from '../../lib/paths';
import { statusLine, type FileItem } from './tableRules';

interface FileListProps {
  items: FileItem[];
  selected: number;
  onSelect: (index: number) => void;
  onStop: (path: string) => void;
  onRemove: (path: string) => void;
}

// The added files in the order they came, each with how its scan went; a file being read can be
// stopped.
export function FileList({ items, selected, onSelect, onStop, onRemove }: FileListProps) {
  return (
    <Files
      className="w-[220px]"
      entries={items.map((item) => ({
        key: item.path,
        path: item.path,
        name: baseName(item.path),
        status: (
          <>
            {item.state === 'scanning' && <LoaderCircle size={12} className="animate-spin" aria-hidden />}
            <span className="truncate">{statusLine(item)}</span>
            {item.state === 'scanning' && (
              <button type="button" className="shrink-0 text-slate-400 underline hover:text-slate-200" onClick={() => onStop(item.path)}>
                멈추기
              </button>
            )}
          </>
        ),
        state: item.state,
      }))}
      selected={items[selected]?.path ?? null}
      onSelect={(path) => onSelect(items.findIndex((item) => item.path === path))}
      onRemove={onRemove}
    />
  );
}
