import { Button } from '../../components/Button';

interface ReadyOutBarProps {
  // null while the default folder is unknown.
  shown: string | null;
  chosen: string | null;
  running: boolean;
  onChoose: () => void;
  onReset: () => void;
}

// Where the run saves, and the buttons to change it or go back to the default.
export function ReadyOutBar({ shown, chosen, running, onChoose, onReset }: ReadyOutBarProps) {
  return (
    <div className="flex items-center gap-2 text-sm" data-testid="ready-out">
      <span className="text-slate-400">저장 위치</span>
      <span className="min-w-0 flex-1 truncate">{shown ?? '…'}</span>
      <span className="text-xs text-slate-500">{chosen ? '(고른 폴더)' : '(시스템 > 저장 폴더)'}</span>
      <Button size="sm" disabled={running} onClick={onChoose}>
        바꾸기
      </Button>
      {chosen && (
        <Button size="sm" disabled={running} onClick={onReset}>
          기본으로
        </Button>
      )}
    </div>
  );
}
