import { FileText } from 'lucide-react';
import { FileList as Files } from '../../components/FileList';
import { isDocument, itemName, statusLine, type MaskItem } from './maskRules';

export interface FileListProps {
  items: MaskItem[];
  selected: number;
  onSelect: (index: number) => void;
  onRemove: (path: string) => void;
}

export function FileList({ items, selected, onSelect, onRemove }: FileListProps) {
  return (
    <Files
      className="w-[230px]"
      entries={items.map((item) => ({
        key: item.path,
        path: item.path,
        name: itemName(item),
        mark: isDocument(item.path) && <FileText size={12} aria-label="한글 문서" />,
        status: statusLine(item),
        state: item.state,
      }))}
      selected={items[selected]?.path ?? null}
      onSelect={(path) => onSelect(items.findIndex((item) => item.path === path))}
      onRemove={onRemove}
    />
  );
}
