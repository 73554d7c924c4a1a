import { Button } from '../../components/Button';
import { MiddleEllipsis } from '../../components/MiddleEllipsis';

interface OutFolderBarProps {
  // '' while the default folder is unknown.
  shown: string;
  chosen: string | null;
  running: boolean;
  onChoose: () => void;
  onReset: () => void;
}

// Where the run saves, and the buttons to change it or go back to the default.
export function OutFolderBar({ shown, chosen, running, onChoose, onReset }: OutFolderBarProps) {
  return (
    <div className="flex flex-wrap items-center gap-2 rounded-lg bg-ink-800 px-3 py-2">
      <span className="text-slate-400">저장 위치</span>
      <MiddleEllipsis className="flex-1" text={shown === '' ? '…' : shown} testId="photo-out" />
      <span className="text-xs text-slate-500">{chosen ? '(고른 폴더)' : '(시스템 > 저장 폴더)'}</span>
      <Button size="sm" onClick={onChoose} disabled={running}>
        바꾸기
      </Button>
      {chosen && (
        <Button size="sm" onClick={onReset} disabled={running}>
          기본으로
        </Button>
      )}
    </div>
  );
}
