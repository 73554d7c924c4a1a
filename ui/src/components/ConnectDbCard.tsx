import { FilePlus, FolderOpen, type LucideIcon } from 'lucide-react';
import { Button } from './Button';
import { Card } from './Card';
import { EmptyState } from './EmptyState';

export interface ConnectDbCardProps {
  icon: LucideIcon;
  title: string;
  desc: string;
  onNew: () => void;
  onOpen: () => void;
}

// What a page of the database shows while none is open: make a new one or open one.
export function ConnectDbCard({ icon, title, desc, onNew, onOpen }: ConnectDbCardProps) {
  return (
    <Card className="flex flex-1 items-center justify-center">
      <EmptyState
        icon={icon}
        title={title}
        desc={desc}
        action={
          <div className="flex gap-2">
            <Button variant="primary" icon={FilePlus} onClick={onNew}>
              새 DB 만들기
            </Button>
            <Button icon={FolderOpen} onClick={onOpen}>
              기존 DB 열기
            </Button>
          </div>
        }
      />
    </Card>
  );
}
