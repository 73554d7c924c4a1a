import { FolderOpen } from 'lucide-react';
import { baseName } from '../lib/paths';
import { Button } from './Button';

// "저장했어요 · {file}" above a saved item, with the button that opens its folder.
export function SavedBar({ path, onOpenFolder }: { path: string; onOpenFolder: () => void }) {
  return (
    <div className="flex items-center gap-2 rounded-lg bg-emerald-500/10 px-3 py-2 text-sm text-emerald-300">
      <span className="min-w-0 flex-1 truncate">{`저장했어요 · ${baseName(path)}`}</span>
      <Button size="sm" icon={FolderOpen} onClick={onOpenFolder}>
        폴더 열기
      </Button>
    </div>
  );
}
