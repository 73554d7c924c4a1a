import { FileUp } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';

interface TableDropZoneProps {
  dragging: boolean;
  onOpen: () => void;
}

// Shown while the list is empty: where to drop pictures and PDFs, and the open dialog.
export function TableDropZone({ dragging, onOpen }: TableDropZoneProps) {
  return (
    <Card
      className={classNames(
        'flex flex-col items-center justify-center gap-3 border-2 border-dashed border-slate-600 p-12 text-center',
        dragging && 'border-brand-500 ring-2 ring-brand-500',
      )}
      data-testid="table-drop-zone"
      data-dragging={dragging}
    >
      <div className="text-base font-semibold text-white">여기에 표 사진이나 PDF 를 끌어 놓으세요</div>
      <p className="text-sm text-slate-400">여러 장을 한꺼번에 넣어도 돼요. 찾은 표를 고친 뒤 [엑셀로 저장] 을 누르세요.</p>
      <Button icon={FileUp} onClick={onOpen}>
        파일 고르기
      </Button>
    </Card>
  );
}
