import { Button } from '../../components/Button';
import { Select } from '../../components/Select';
import type { PhotoOptions } from '../../lib/api/photo';
import { pickLogo } from '../../lib/api/pickers';
import { baseName } from '../../lib/paths';
import { newWatermark, watermarkOf, type Watermark } from './photoRules';

const LOGO_POSITION_CHOICES: [string, string][] = [
  ['br', '오른쪽 아래'],
  ['bl', '왼쪽 아래'],
  ['tr', '오른쪽 위'],
  ['tl', '왼쪽 위'],
  ['center', '가운데'],
];

interface LogoOptionsProps {
  options: PhotoOptions;
  onChange: (options: PhotoOptions) => void;
}

// The logo stamped on every picture: on or off, the file, its place, strength and size.
export function LogoOptions({ options, onChange }: LogoOptionsProps) {
  const watermark = watermarkOf(options);
  // Each control replaces only its own key of the watermark.
  const setWatermark = <K extends keyof Watermark>(key: K, value: Watermark[K]) => {
    if (watermark) onChange({ ...options, watermark: { ...watermark, [key]: value } });
  };
  const chooseLogo = async () => {
    const path = await pickLogo();
    if (path) setWatermark('path', path);
  };

  return (
    <div>
      <label className="flex items-center gap-2">
        <input
          type="checkbox"
          checked={watermark !== null}
          onChange={(e) => onChange({ ...options, watermark: e.target.checked ? newWatermark() : null })}
        />
        로고 넣기 (도용 막기)
      </label>
      {watermark && (
        <div className="mt-2 space-y-2 pl-5">
          <div className="flex items-center gap-2">
            <Button size="sm" onClick={chooseLogo}>
              로고 고르기
            </Button>
            <span className="truncate text-xs text-slate-400">
              {watermark.path ? baseName(watermark.path) : '투명 PNG 권장'}
            </span>
          </div>
          <label className="flex items-center gap-2">
            위치
            <Select
              label="로고 위치"
              value={watermark.position}
              choices={LOGO_POSITION_CHOICES}
              onChange={(v) => setWatermark('position', v)}
            />
          </label>
          <label className="flex items-center gap-2">
            진하기
            <input
              type="range"
              aria-label="진하기"
              min={10}
              max={100}
              value={Math.round(watermark.opacity * 100)}
              onChange={(e) => setWatermark('opacity', Number(e.target.value) / 100)}
            />
            <span>{Math.round(watermark.opacity * 100)}%</span>
          </label>
          <label className="flex items-center gap-2">
            크기
            <input
              type="range"
              aria-label="크기"
              min={5}
              max={50}
              value={Math.round(watermark.scale * 100)}
              onChange={(e) => setWatermark('scale', Number(e.target.value) / 100)}
            />
            <span>{`가로의 ${Math.round(watermark.scale * 100)}%`}</span>
          </label>
        </div>
      )}
    </div>
  );
}
