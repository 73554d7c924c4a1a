import { FilePlus, FolderOpen } from 'lucide-react';
import { Button } from '../../components/Button';
import { classNames } from '../../components/classNames';

interface ReadyDropZoneProps {
  dragging: boolean;
  onOpenDocs: () => void;
  onOpenFolder: () => void;
}

// Shown while nothing is put in: where to drop documents and folders, and the two dialogs.
export function ReadyDropZone({ dragging, onOpenDocs, onOpenFolder }: ReadyDropZoneProps) {
  return (
    <div
      className={classNames(
        'flex h-full flex-col items-center justify-center gap-3 rounded-2xl border-2 border-dashed p-10 text-center',
        dragging ? 'border-brand-400 bg-brand-500/10' : 'border-ink-700',
      )}
    >
      <div className="text-base font-semibold text-white">여기에 한글 문서나 폴더를 끌어 놓으세요</div>
      <p className="max-w-lg text-sm text-slate-400">
        폴더는 하위 폴더까지 다 넣어요. 한 개를 눌러 결과를 먼저 보고, [모두 변환해 저장] 을 누르면 저장 위치에 Markdown·JSON·표 엑셀·AI 질문용 카드가 생겨요.
      </p>
      <div className="flex gap-2">
        <Button icon={FilePlus} onClick={onOpenDocs}>
          문서 고르기
        </Button>
        <Button icon={FolderOpen} onClick={onOpenFolder}>
          폴더 고르기
        </Button>
      </div>
    </div>
  );
}
