import { FolderOpen, ImagePlus } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';

interface DropZoneProps {
  dragging: boolean;
  onOpenPhotos: () => void;
  onOpenFolder: () => void;
}

// Shown while the list is empty: where to drop photos, and the two dialogs.
export function DropZone({ dragging, onOpenPhotos, onOpenFolder }: DropZoneProps) {
  return (
    <Card
      className={classNames(
        'flex flex-col items-center justify-center gap-3 p-12 text-center',
        dragging && 'ring-2 ring-brand-500',
      )}
      data-testid="photo-drop-zone"
    >
      <div className="text-base font-semibold text-white">여기에 사진이나 폴더를 끌어 놓으세요</div>
      <p className="text-sm text-slate-400">
        폴더는 하위 폴더까지 다 넣어요. 왼쪽에서 규격을 고르고 [모두 저장] 을 누르면 저장 위치의 '사진_최적화' 폴더에
        규격별로 생겨요.
      </p>
      <div className="flex gap-2">
        <Button icon={ImagePlus} onClick={onOpenPhotos}>
          사진 고르기
        </Button>
        <Button icon={FolderOpen} onClick={onOpenFolder}>
          폴더 고르기
        </Button>
      </div>
    </Card>
  );
}
