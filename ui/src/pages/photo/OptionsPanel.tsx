import { Card } from '../../components/Card';
import { PanelHeader } from '../../components/PanelHeader';
import { Radios } from '../../components/Radios';
import { Select } from '../../components/Select';
import { classNames } from '../../components/classNames';
import type { PhotoOptions } from '../../lib/api/photo';
import { LogoOptions } from './LogoOptions';
import { cropBehaviour, withCropBehaviour, type CropBehaviour } from './photoRules';

const CROP_CHOICES: [CropBehaviour, string][] = [
  ['auto', '자동 (권장) — 많이 잘리면 자르지 않고 줄여 넣기'],
  ['crop', '항상 꽉 채워 자르기'],
  ['fit', '자르지 않기 — 사진 전체를 줄여 넣고 남는 곳은 바탕'],
];

const CUTOUT_BG_CHOICES: [string, string][] = [
  ['white', '흰 배경 (스마트스토어 대표 사진)'],
  ['transparent', '투명 (PNG — 상세 페이지 꾸미기)'],
];

const FILL_CHOICES: [string, string][] = [
  ['white', '흰색'],
  ['blur', '흐린 사진'],
];

const FORMAT_CHOICES: [string, string][] = [
  ['jpg', 'JPG (작음)'],
  ['png', 'PNG (그대로)'],
];

interface OptionsPanelProps {
  options: PhotoOptions;
  onChange: (options: PhotoOptions) => void;
}

// The options every preset is made with.
export function OptionsPanel({ options, onChange }: OptionsPanelProps) {
  const setOption = <K extends keyof PhotoOptions>(key: K, value: PhotoOptions[K]) => onChange({ ...options, [key]: value });
  return (
    <Card>
      <PanelHeader title="설정" />
      <div className="space-y-4 p-4 text-sm">
        <fieldset>
          <legend
            className="mb-1 text-xs font-semibold"
            title="꽉 채워 자르는 규격(스마트스토어 대표·배달앱·인스타)에서 사진이 비율에 안 맞을 때"
          >
            비율이 안 맞을 때
          </legend>
          <Radios
            name="photo-crop"
            value={cropBehaviour(options)}
            choices={CROP_CHOICES}
            onChange={(value) => onChange(withCropBehaviour(options, value))}
          />
        </fieldset>
        <div>
          <label
            className="flex items-center gap-2"
            title="상품·사람·물건만 남기고 배경을 지워요. 인터넷에 올리지 않고 이 PC 안에서"
          >
            <input type="checkbox" checked={options.cutout} onChange={(e) => setOption('cutout', e.target.checked)} />
            배경 지우기 (누끼)
          </label>
          {options.cutout && (
            <div className="mt-1 pl-5">
              <Radios
                name="photo-cutout-bg"
                value={options.cutoutBg}
                choices={CUTOUT_BG_CHOICES}
                onChange={(value) => setOption('cutoutBg', value)}
              />
              <p className="text-xs text-slate-500">
                주인공 둘레로 잘라 가운데 놓아요. 꽃밭·풍경처럼 주인공이 없는 사진은 원본 그대로 두고 알려 드려요.
              </p>
            </div>
          )}
        </div>
        <label
          className={classNames('flex items-center gap-2', (options.noCrop || options.cutout) && 'opacity-50')}
          title="사람·음식·물건이 있는 곳을 가운데로 자릅니다. 끄면 사진 가운데"
        >
          <input type="checkbox" checked={options.smart} onChange={(e) => setOption('smart', e.target.checked)} />
          상품·음식이 가운데 오게 자르기
        </label>
        <label className="flex items-center gap-2">
          바탕
          <Select label="바탕" value={options.fill} choices={FILL_CHOICES} onChange={(v) => setOption('fill', v)} />
          <span className="text-xs text-slate-500">(자르지 않는 규격)</span>
        </label>
        <label className="flex items-center gap-2">
          형식
          <Select label="형식" value={options.format} choices={FORMAT_CHOICES} onChange={(v) => setOption('format', v)} />
        </label>
        {options.format === 'jpg' && (
          <label className="flex items-center gap-2">
            화질
            <input
              type="range"
              aria-label="화질"
              min={60}
              max={100}
              value={options.quality}
              onChange={(e) => setOption('quality', Number(e.target.value))}
            />
            <span>{options.quality}</span>
          </label>
        )}
        <LogoOptions options={options} onChange={onChange} />
        <p className="text-xs text-slate-500">사진 정보(GPS 위치·찍은 기기·날짜)는 늘 지워져요.</p>
      </div>
    </Card>
  );
}
