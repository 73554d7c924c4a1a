import { Film, LoaderCircle } from 'lucide-react';
import { FileList } from '../../components/FileList';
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
    <FileList
      className="w-[220px]"
      entries={items.map((item) => ({
        key: item.id,
        path: item.path,
        name: baseName(item.path),
        mark: isVideo(item.path) && <Film size={12} aria-label="영상" />,
        status: (
          <>
            {(item.state === 'scanning' || item.state === 'running') && (
              <LoaderCircle size={10} className="animate-spin" aria-hidden />
            )}
            {statusLine(item)}
          </>
        ),
        state: item.state,
        fixed: item.state === 'running',
      }))}
      selected={selectedId}
      onSelect={onSelect}
      onRemove={onRemove}
    />
  );
}
