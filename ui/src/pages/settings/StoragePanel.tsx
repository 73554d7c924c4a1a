import { FolderOpen, TriangleAlert } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { PanelHeader } from '../../components/PanelHeader';
import type { StorageInfo } from '../../lib/api/system';

interface StoragePanelProps {
  storage: StorageInfo | null;
  onChange: () => void;
  onReset: () => void;
  onOpen: (path: string) => void;
}

// The storage folder, a warning when it syncs to a cloud, and the buttons to change it.
export function StoragePanel({ storage, onChange, onReset, onOpen }: StoragePanelProps) {
  return (
    <Card>
      <PanelHeader
        icon={FolderOpen}
        title="저장 폴더"
        subtitle="증빙 보관·결과 파일이 여기에 저장돼요. 이미 저장된 파일은 그대로 두고, 새로 저장하는 것부터 바뀐 폴더로 가요."
      />
      <div className="space-y-3 p-5">
        <div className="flex items-center gap-2 text-sm">
          <code className="rounded-md bg-ink-800 px-2 py-1 font-mono text-xs break-all text-slate-200" data-testid="storage-path">
            {storage?.path ?? '…'}
          </code>
          {storage?.isDefault && <span className="text-xs text-slate-400">(기본)</span>}
        </div>
        {storage?.cloud && (
          <div className="flex items-start gap-2 rounded-lg bg-amber-500/10 px-3 py-2 text-xs text-amber-300 ring-1 ring-amber-500/30">
            <TriangleAlert size={14} className="mt-0.5 shrink-0" aria-hidden />
            이 폴더는 OneDrive 같은 클라우드로 올라가는 폴더예요. 서류가 PC 밖으로 나가지 않게 하려면 다른 폴더로 바꿔 주세요.
          </div>
        )}
        <div className="flex gap-2">
          <Button variant="primary" icon={FolderOpen} onClick={onChange}>
            폴더 바꾸기
          </Button>
          {storage && !storage.isDefault && (
            <Button variant="secondary" onClick={onReset}>
              기본으로
            </Button>
          )}
          {storage && (
            <Button variant="ghost" onClick={() => onOpen(storage.path)}>
              폴더 열기
            </Button>
          )}
        </div>
      </div>
    </Card>
  );
}
