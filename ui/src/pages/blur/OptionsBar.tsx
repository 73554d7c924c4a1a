import { RefreshCw } from 'lucide-react';
import { Button } from '../../components/Button';
import type { BlurOptions } from '../../lib/api/blur';

export interface OptionsBarProps {
  options: BlurOptions;
  onChange: (options: BlurOptions) => void;
  canRescan: boolean;
  onRescan: () => void;
  // One line under the options (the face model missing).
  note?: string | null;
  // Faces cannot be ticked (the face model is missing).
  facesDisabled?: boolean;
}

export function OptionsBar({ options, onChange, canRescan, onRescan, note = null, facesDisabled = false }: OptionsBarProps) {
  const box = (key: 'faces' | 'plates' | 'people' | 'keepAudio', label: string, hint?: string) => (
    <label className="flex items-center gap-1" title={hint}>
      <input
        type="checkbox"
        checked={options[key]}
        disabled={key === 'faces' && facesDisabled}
        onChange={(e) => onChange({ ...options, [key]: e.target.checked })}
      />
      {` ${label}`}
    </label>
  );
  return (
    <div className="mb-4">
      <div className="flex flex-wrap items-center gap-3 text-sm text-slate-300">
        <span className="text-xs text-slate-400">가릴 것</span>
        {box('faces', '얼굴')}
        {box('plates', '차 번호판')}
        {box('people', '사람 전체', '뒷모습처럼 얼굴이 안 보여도 사람 전체를 가려요')}
        <span className="h-4 w-px bg-ink-700" aria-hidden />
        {box('keepAudio', '영상 소리 남기기', '끄면 영상의 소리(목소리)를 빼요')}
        {canRescan && (
          <Button size="sm" icon={RefreshCw} onClick={onRescan}>
            이 설정으로 다시 찾기
          </Button>
        )}
      </div>
      {note !== null && <p className="mt-1 text-xs text-amber-300">{note}</p>}
    </div>
  );
}
