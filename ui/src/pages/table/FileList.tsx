import { LoaderCircle } from 'lucide-react';
import { FileList as Files } from '../../components/FileList';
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
