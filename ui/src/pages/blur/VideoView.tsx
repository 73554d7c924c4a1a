import { Film, Play, Square } from 'lucide-react';
import { Button } from '../../components/Button';
import { ProgressBar } from '../../components/ProgressBar';
import { baseName } from '../../lib/paths';
import { progressPercent, type BlurItem } from './blurRules';

export interface VideoViewProps {
  item: BlurItem;
  onStart: () => void;
  onStop: () => void;
}

export function VideoView({ item, onStart, onStop }: VideoViewProps) {
  const running = item.state === 'running';
  return (
    <div className="space-y-3 text-sm">
      <div className="flex items-center gap-2 text-white">
        <Film size={16} aria-hidden />
        {baseName(item.path)}
      </div>
      {running ? (
        <div className="space-y-2">
          <ProgressBar value={progressPercent(item.done, item.total) / 100} />
          <div className="flex items-center justify-between">
            <span className="tabular-nums text-slate-400">{`${item.done} / ${item.total === 0 ? '…' : item.total} 프레임`}</span>
            <Button variant="danger" icon={Square} onClick={onStop}>
              멈추기
            </Button>
          </div>
        </div>
      ) : (
        <Button variant="primary" icon={Play} onClick={onStart}>
          {item.state === 'saved' ? '다시 만들기' : '모자이크 시작'}
        </Button>
      )}
      <p className="text-xs text-slate-500">
        얼굴·번호판·사람은 3프레임마다 찾고, 그 사이 프레임에서는 움직임을 따라 가려요. 소리는 &apos;영상 소리 남기기&apos; 를 켜지 않으면 빠져요. 10분 영상은 사무용 PC 에서 수십 분 걸릴 수 있어요.
      </p>
    </div>
  );
}
