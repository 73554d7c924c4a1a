import { Folder, X } from 'lucide-react';
import { Card } from '../../components/Card';
import { RowDeleteButton } from '../../components/RowDeleteButton';
import { classNames } from '../../components/classNames';
import { baseName } from '../../lib/paths';
import { isPhotoPath } from './photoRules';

interface PhotoListProps {
  paths: string[];
  selected: string | null;
  running: boolean;
  onSelect: (path: string) => void;
  onRemove: (path: string) => void;
}

// The listed photos and folders as one strip above the preview; a photo can be chosen for the
// preview (not while a run goes), folders only listed.
export function PhotoList({ paths, selected, running, onSelect, onRemove }: PhotoListProps) {
  const hasFolders = paths.some((p) => !isPhotoPath(p));
  return (
    <Card className="p-2 text-sm">
      <ul aria-label="사진 목록" className="flex max-h-24 flex-wrap gap-1 overflow-y-auto">
        {paths.map((p) => {
          const photo = isPhotoPath(p);
          return (
            <li key={p} className="flex max-w-[200px] items-center gap-1 rounded bg-ink-800/60 pr-1" title={p}>
              <button
                type="button"
                disabled={!photo || running}
                aria-pressed={selected === p}
                onClick={() => onSelect(p)}
                className={classNames(
                  'min-w-0 flex-1 truncate rounded px-2 py-1 text-left',
                  selected === p && 'bg-brand-500/20 text-white',
                )}
              >
                {photo ? (
                  baseName(p)
                ) : (
                  <span className="inline-flex min-w-0 max-w-full items-center gap-1">
                    <Folder size={14} aria-label="폴더" className="shrink-0" />
                    <span className="truncate">{baseName(p)}</span>
                  </span>
                )}
              </button>
              <RowDeleteButton
                title="목록에서 빼기"
                label={`${baseName(p)} 목록에서 빼기`}
                icon={X}
                onHover={false}
                disabled={running}
                onDelete={() => onRemove(p)}
              />
            </li>
          );
        })}
      </ul>
      {hasFolders && <p className="mt-2 text-xs text-slate-500">폴더는 저장할 때 안의 사진을 모두 처리해요</p>}
    </Card>
  );
}
