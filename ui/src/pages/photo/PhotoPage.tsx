import { FolderOpen, ImagePlus, LoaderCircle, Plus, RotateCcw, Save, Square, Trash2, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { PageHeader } from '../../components/PageHeader';
import { PanelHeader } from '../../components/PanelHeader';
import { ProgressBar } from '../../components/ProgressBar';
import { classNames } from '../../components/classNames';
import { api } from '../../lib/api/api';
import { pickFolder, pickLogo, pickPhotos } from '../../lib/api/pickers';
import { errorText } from '../../lib/errors';
import { useDragDrop } from '../../lib/events/dragDrop';
import { useHostEvent } from '../../lib/events/useHostEvent';
import type { JsonObject } from '../../lib/ipc/json';
import { baseName } from '../../lib/paths';
import {
  photoCustomChoice,
  photoOptionsChoice,
  photoOutChoice,
  photoPresetsChoice,
  useStoredChoice,
  type PhotoOptions,
} from '../../lib/storage/choices';
import { useApp } from '../../lib/store/AppProvider';
import {
  MODE_LABELS,
  addPaths,
  buildCustomPreset,
  cropBehaviour,
  cropNote,
  emptyForm,
  endNotice,
  formHeightDisabled,
  groupPresets,
  isPhotoPath,
  presetLine,
  presetTab,
  previewPreset,
  resultFacts,
  tickedPresets,
  toPresets,
  toPreview,
  toProgress,
  withCropBehaviour,
  type CropBehaviour,
  type Preset,
  type PreviewResult,
  type RunSummary,
} from './photoRules';

export const PREVIEW_DELAY_MS = 250;
const PENDING = '…';

interface Watermark extends JsonObject {
  path: string;
  position: string;
  opacity: number;
  scale: number;
}

function watermarkOf(options: PhotoOptions): Watermark | null {
  const w = options.watermark;
  if (typeof w !== 'object' || w === null || Array.isArray(w)) return null;
  return {
    path: typeof w.path === 'string' ? w.path : '',
    position: typeof w.position === 'string' ? w.position : 'br',
    opacity: typeof w.opacity === 'number' ? w.opacity : 0.6,
    scale: typeof w.scale === 'number' ? w.scale : 0.18,
  };
}

interface RunView {
  id: string;
  done: number;
  total: number;
  file: string;
}

const CROP_CHOICES: [CropBehaviour, string][] = [
  ['auto', '자동 (권장) — 많이 잘리면 자르지 않고 줄여 넣기'],
  ['crop', '항상 꽉 채워 자르기'],
  ['fit', '자르지 않기 — 사진 전체를 줄여 넣고 남는 곳은 바탕'],
];

const CUTOUT_BG_CHOICES: [string, string][] = [
  ['white', '흰 배경 (스마트스토어 대표 사진)'],
  ['transparent', '투명 (PNG — 상세 페이지 꾸미기)'],
];

interface RadiosProps<T extends string> {
  name: string;
  value: string;
  choices: [T, string][];
  onChange: (value: T) => void;
}

function Radios<T extends string>({ name, value, choices, onChange }: RadiosProps<T>) {
  return (
    <>
      {choices.map(([choice, label]) => (
        <label key={choice} className="flex items-center gap-2 py-0.5">
          <input type="radio" name={name} checked={value === choice} onChange={() => onChange(choice)} />
          {label}
        </label>
      ))}
    </>
  );
}

interface SelectProps {
  label: string;
  value: string;
  choices: [string, string][];
  onChange: (value: string) => void;
}

function Select({ label, value, choices, onChange }: SelectProps) {
  return (
    <select
      aria-label={label}
      className="rounded bg-ink-800 px-2 py-1"
      value={value}
      onChange={(e) => onChange(e.target.value)}
    >
      {choices.map(([choice, text]) => (
        <option key={choice} value={choice}>
          {text}
        </option>
      ))}
    </select>
  );
}

const FILL_CHOICES: [string, string][] = [
  ['white', '흰색'],
  ['blur', '흐린 사진'],
];

const FORMAT_CHOICES: [string, string][] = [
  ['jpg', 'JPG (작음)'],
  ['png', 'PNG (그대로)'],
];

const LOGO_POSITION_CHOICES: [string, string][] = [
  ['br', '오른쪽 아래'],
  ['bl', '왼쪽 아래'],
  ['tr', '오른쪽 위'],
  ['tl', '왼쪽 위'],
  ['center', '가운데'],
];

const checker = 'bg-[conic-gradient(#cbd5e1_25%,#f8fafc_0_50%,#cbd5e1_0_75%,#f8fafc_0)] bg-[length:16px_16px]';

export function PhotoPage() {
  const { notify } = useApp();
  const [options, setOptions] = useStoredChoice(photoOptionsChoice);
  const [ticked, setTicked] = useStoredChoice(photoPresetsChoice);
  const [custom, setCustom] = useStoredChoice(photoCustomChoice);
  const [chosenOut, setChosenOut] = useStoredChoice(photoOutChoice);
  const [builtins, setBuiltins] = useState<Preset[]>([]);
  const [paths, setPaths] = useState<string[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [chosenPreset, setChosenPreset] = useState<string | null>(null);
  const [source, setSource] = useState<string | null>(null);
  const [preview, setPreview] = useState<PreviewResult | null>(null);
  const [previewError, setPreviewError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [run, setRun] = useState<RunView | null>(null);
  const [summary, setSummary] = useState<RunSummary | null>(null);
  const [defaultOut, setDefaultOut] = useState('');
  const [form, setForm] = useState(emptyForm);
  const [dragging, setDragging] = useState(false);
  const currentRun = useRef<string | null>(null);

  const customPresets = useMemo(() => toPresets(custom), [custom]);
  const allPresets = useMemo(() => [...builtins, ...customPresets], [builtins, customPresets]);
  const ticks = useMemo(() => tickedPresets(allPresets, ticked), [allPresets, ticked]);
  const shownPreset = previewPreset(ticks, chosenPreset);
  const shownPresetKey = shownPreset ? JSON.stringify(shownPreset) : '';
  const behaviour = cropBehaviour(options);
  const watermark = watermarkOf(options);
  const shownOut = chosenOut ?? defaultOut;

  useEffect(() => {
    api.photoPresets().then(
      (list) => setBuiltins(toPresets(list)),
      (error: unknown) => notify('error', '규격을 불러오지 못했어요', errorText(error)),
    );
  }, [notify]);

  useEffect(() => {
    api.photoDefaultOut().then(setDefaultOut, () => setDefaultOut(''));
  }, [paths]);

  useEffect(() => {
    setSource(null);
    if (!selected) return;
    let live = true;
    api.imageDataUrl(selected).then(
      (url) => live && setSource(url),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [selected]);

  // The preview follows the photo, the preset and the options, 250 ms after the last change; a
  // newer change drops the reply of an older call.
  useEffect(() => {
    setPreview(null);
    setPreviewError(null);
    if (!selected || !shownPresetKey) {
      setLoading(false);
      return;
    }
    setLoading(true);
    let live = true;
    const preset = JSON.parse(shownPresetKey) as JsonObject;
    const timer = setTimeout(() => {
      api.photoPreview(selected, preset, options).then(
        (reply) => {
          if (!live) return;
          const result = toPreview(reply);
          if (result) setPreview(result);
          else setPreviewError('미리보기 답을 읽지 못했어요');
          setLoading(false);
        },
        (error: unknown) => {
          if (!live) return;
          setPreviewError(errorText(error));
          setLoading(false);
        },
      );
    }, PREVIEW_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [selected, shownPresetKey, options]);

  useHostEvent('photo-progress', (payload) => {
    const p = toProgress(payload);
    if (!p || p.id !== currentRun.current) return;
    if (p.state === 'running') {
      setRun({ id: p.id, done: p.done, total: p.total, file: p.file });
      return;
    }
    currentRun.current = null;
    setRun(null);
    if (p.summary) setSummary(p.summary);
    const notice = endNotice(p);
    notify(notice.kind, notice.title, notice.desc);
  });

  const add = (given: string[]) => {
    if (given.length === 0) return;
    setPaths((list) => addPaths(list, given));
    setSummary(null);
    const first = given.find(isPhotoPath);
    if (first) setSelected(first);
  };

  useDragDrop((e) => {
    if (e.type === 'enter' || e.type === 'over') setDragging(true);
    else if (e.type === 'leave') setDragging(false);
    else {
      setDragging(false);
      add(e.paths);
    }
  });

  const openPhotos = async () => add(await pickPhotos());
  const openFolder = async () => {
    const dir = await pickFolder('사진이 든 폴더 (하위 폴더까지)');
    if (dir) add([dir]);
  };
  const clearAll = () => {
    setPaths([]);
    setSelected(null);
    setSummary(null);
  };
  const remove = (path: string) => {
    setPaths((list) => list.filter((p) => p !== path));
    if (selected === path) setSelected(null);
  };

  const save = async () => {
    const id = `photo-${Date.now()}`;
    currentRun.current = id;
    setSummary(null);
    setRun({ id, done: 0, total: 0, file: '' });
    try {
      await api.photoRun(id, paths, ticks, options, shownOut === '' ? null : shownOut);
    } catch (error) {
      if (currentRun.current === id) {
        currentRun.current = null;
        setRun(null);
      }
      notify('error', '시작하지 못했어요', errorText(error));
    }
  };
  const stop = () => {
    if (run) api.photoStop(run.id).catch(() => undefined);
  };

  const toggle = (id: string) =>
    setTicked(ticked.includes(id) ? ticked.filter((t) => t !== id) : [...ticked, id]);
  const addCustom = () => {
    const preset = buildCustomPreset(form, Date.now());
    if (!preset) {
      notify('error', '가로·세로를 16 이상으로 넣어 주세요');
      return;
    }
    setCustom([...custom, preset]);
    setTicked([...ticked, preset.id]);
  };
  const deleteCustom = (id: string) => {
    setCustom(custom.filter((p) => p.id !== id));
    setTicked(ticked.filter((t) => t !== id));
  };

  const setOption = <K extends keyof PhotoOptions>(key: K, value: PhotoOptions[K]) =>
    setOptions({ ...options, [key]: value });
  // Each control replaces only its own key of the watermark.
  const setWatermark = <K extends keyof Watermark>(key: K, value: Watermark[K]) => {
    if (watermark) setOption('watermark', { ...watermark, [key]: value });
  };
  const chooseLogo = async () => {
    const path = await pickLogo();
    if (path) setWatermark('path', path);
  };
  const chooseOut = async () => {
    const dir = await pickFolder('결과를 저장할 폴더');
    if (dir) setChosenOut(dir);
  };
  const openOut = (dir: string) =>
    api.openPath(dir).catch((error: unknown) => notify('error', '폴더를 열지 못했어요', errorText(error)));

  const running = run !== null;
  const hasFolders = paths.some((p) => !isPhotoPath(p));
  const note = preview ? cropNote(preview) : null;

  return (
    <div>
      <PageHeader
        title="사진 규격 맞춤"
        desc="사진이나 폴더를 넣고 규격을 고르면 크기·자르기·용량·로고를 한 번에 맞춰 새 파일로 저장해요. 사진 정보(위치·기기)는 지워지고, 원본은 그대로예요."
        right={
          <>
            <Button icon={ImagePlus} onClick={openPhotos}>
              사진 열기
            </Button>
            <Button icon={FolderOpen} onClick={openFolder}>
              폴더 열기
            </Button>
            <Button icon={RotateCcw} onClick={clearAll} disabled={paths.length === 0 || running}>
              새로 시작
            </Button>
            {running ? (
              <Button variant="danger" icon={Square} onClick={stop}>
                멈추기
              </Button>
            ) : (
              <Button variant="primary" icon={Save} onClick={save} disabled={paths.length === 0 || ticks.length === 0}>
                {`모두 저장 (${ticks.length}개 규격)`}
              </Button>
            )}
          </>
        }
      />
      <div className="flex items-start gap-4">
        <div className="w-[300px] shrink-0 space-y-4">
          <Card>
            <PanelHeader title="규격" subtitle={`${ticks.length}개 고름`} />
            <div className="space-y-3 p-4 text-sm">
              {groupPresets(allPresets).map(([group, presets]) => (
                <section key={group} aria-label={group}>
                  <h3 className="mb-1 text-xs font-semibold text-slate-400">{group}</h3>
                  {presets.map((p) => (
                    <div key={p.id} className="flex items-start gap-2 py-1" title={p.note}>
                      <label className="flex flex-1 cursor-pointer items-start gap-2">
                        <input type="checkbox" checked={ticked.includes(p.id)} onChange={() => toggle(p.id)} />
                        <span>
                          <span className="block text-slate-200">{p.label}</span>
                          <span className="block text-xs text-slate-500">{presetLine(p, behaviour)}</span>
                        </span>
                      </label>
                      {p.id.startsWith('custom-') && customPresets.includes(p) && (
                        <button type="button" title="지우기" aria-label={`${p.label} 지우기`} onClick={() => deleteCustom(p.id)}>
                          <Trash2 size={14} aria-hidden />
                        </button>
                      )}
                    </div>
                  ))}
                </section>
              ))}
              <fieldset className="space-y-2 rounded-lg border border-ink-700 p-3">
                <legend className="px-1 text-xs font-semibold">직접 만들기</legend>
                <input
                  className="w-full rounded bg-ink-800 px-2 py-1"
                  placeholder="이름 (예: 오픈마켓 대표)"
                  aria-label="이름"
                  value={form.label}
                  onChange={(e) => setForm({ ...form, label: e.target.value })}
                />
                <div className="flex items-center gap-1">
                  <input
                    type="number"
                    aria-label="가로"
                    className="w-20 rounded bg-ink-800 px-2 py-1"
                    value={form.width}
                    onChange={(e) => setForm({ ...form, width: Number(e.target.value) })}
                  />
                  <span>×</span>
                  <input
                    type="number"
                    aria-label="세로"
                    className="w-20 rounded bg-ink-800 px-2 py-1"
                    value={form.height}
                    disabled={formHeightDisabled(form)}
                    onChange={(e) => setForm({ ...form, height: Number(e.target.value) })}
                  />
                </div>
                <select
                  aria-label="방식"
                  className="w-full rounded bg-ink-800 px-2 py-1"
                  value={form.mode}
                  onChange={(e) => setForm({ ...form, mode: e.target.value })}
                >
                  {Object.entries(MODE_LABELS).map(([mode, label]) => (
                    <option key={mode} value={mode}>
                      {label}
                    </option>
                  ))}
                </select>
                <label className="flex items-center gap-1 text-xs">
                  용량
                  <input
                    type="number"
                    aria-label="용량"
                    className="w-20 rounded bg-ink-800 px-2 py-1"
                    value={form.maxKb}
                    onChange={(e) => setForm({ ...form, maxKb: Number(e.target.value) })}
                  />
                  {' KB 이하 (0 = 제한 없음)'}
                </label>
                <Button size="sm" icon={Plus} onClick={addCustom}>
                  규격 더하기
                </Button>
              </fieldset>
              <p className="text-xs text-slate-500">플랫폼 권장 규격은 바뀔 수 있어요. 다르면 '직접 만들기'로 맞춰 주세요.</p>
            </div>
          </Card>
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
                  value={behaviour}
                  choices={CROP_CHOICES}
                  onChange={(value) => setOptions(withCropBehaviour(options, value))}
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
                <Select
                  label="형식"
                  value={options.format}
                  choices={FORMAT_CHOICES}
                  onChange={(v) => setOption('format', v)}
                />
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
              <div>
                <label className="flex items-center gap-2">
                  <input
                    type="checkbox"
                    checked={watermark !== null}
                    onChange={(e) =>
                      setOption(
                        'watermark',
                        e.target.checked ? { path: '', position: 'br', opacity: 0.6, scale: 0.18 } : null,
                      )
                    }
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
              <p className="text-xs text-slate-500">사진 정보(GPS 위치·찍은 기기·날짜)는 늘 지워져요.</p>
            </div>
          </Card>
        </div>

        <div className="min-w-0 flex-1">
          {paths.length === 0 ? (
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
                <Button icon={ImagePlus} onClick={openPhotos}>
                  사진 고르기
                </Button>
                <Button icon={FolderOpen} onClick={openFolder}>
                  폴더 고르기
                </Button>
              </div>
            </Card>
          ) : (
            <div className="flex items-start gap-4">
              <Card className="w-[200px] shrink-0 p-2 text-sm">
                <ul aria-label="사진 목록">
                  {paths.map((p) => {
                    const photo = isPhotoPath(p);
                    return (
                      <li key={p} className="flex items-center gap-1" title={p}>
                        <button
                          type="button"
                          disabled={!photo}
                          aria-pressed={selected === p}
                          onClick={() => setSelected(p)}
                          className={classNames(
                            'min-w-0 flex-1 truncate rounded px-2 py-1 text-left',
                            selected === p && 'bg-brand-500/20 text-white',
                          )}
                        >
                          {photo ? baseName(p) : `📁 ${baseName(p)}`}
                        </button>
                        <button
                          type="button"
                          title="목록에서 빼기"
                          aria-label={`${baseName(p)} 목록에서 빼기`}
                          disabled={running}
                          onClick={() => remove(p)}
                        >
                          <X size={14} aria-hidden />
                        </button>
                      </li>
                    );
                  })}
                </ul>
                {hasFolders && <p className="mt-2 text-xs text-slate-500">폴더는 저장할 때 안의 사진을 모두 처리해요</p>}
              </Card>
              <Card className="min-w-0 flex-1 space-y-4 p-4 text-sm">
                {run && (
                  <div data-testid="photo-progress" className="space-y-2">
                    <div className="flex items-center gap-2">
                      <LoaderCircle size={16} className="animate-spin" aria-hidden />
                      <span>{`만드는 중 ${run.done} / ${run.total === 0 ? PENDING : run.total}장`}</span>
                      <span className="truncate text-slate-400">{run.file}</span>
                    </div>
                    <ProgressBar value={run.total === 0 ? 0.02 : run.done / run.total} />
                  </div>
                )}
                {summary && (
                  <div data-testid="photo-summary" className="space-y-1">
                    <div className="flex items-center gap-2">
                      <span>
                        {`사진 ${summary.files}장 → ${summary.made}개 만들었어요`}
                        {summary.overLimit > 0 && ` · ${summary.overLimit}개는 용량을 다 못 줄였어요`}
                      </span>
                      <Button size="sm" icon={FolderOpen} onClick={() => openOut(summary.outDir)}>
                        폴더 열기
                      </Button>
                    </div>
                    {summary.noSubject.map(([file, message]) => (
                      <div key={`n-${file}-${message}`} className="text-amber-400">
                        {`${file}: ${message} — 배경을 지우지 않고 원본으로 맞췄어요`}
                      </div>
                    ))}
                    {summary.failed.map(([file, message]) => (
                      <div key={`f-${file}-${message}`} className="text-red-400">{`${file}: ${message}`}</div>
                    ))}
                  </div>
                )}
                <div className="flex flex-wrap items-center gap-2 rounded-lg bg-ink-800 px-3 py-2">
                  <span className="text-slate-400">저장 위치</span>
                  <span className="min-w-0 flex-1 truncate" data-testid="photo-out">
                    {shownOut === '' ? PENDING : shownOut}
                  </span>
                  <span className="text-xs text-slate-500">{chosenOut ? '(고른 폴더)' : '(시스템 > 저장 폴더)'}</span>
                  <Button size="sm" onClick={chooseOut} disabled={running}>
                    바꾸기
                  </Button>
                  {chosenOut && (
                    <Button size="sm" onClick={() => setChosenOut(null)} disabled={running}>
                      기본으로
                    </Button>
                  )}
                </div>
                <p className="text-xs text-slate-500">규격마다 하위 폴더가 생기고, 같은 이름 파일은 새것으로 바뀌어요.</p>
                {ticks.length === 0 ? (
                  <p>규격을 하나 이상 골라 주세요</p>
                ) : (
                  <>
                    <div role="tablist" className="flex flex-wrap gap-1">
                      {ticks.map((p) => (
                        <button
                          key={p.id}
                          type="button"
                          role="tab"
                          aria-selected={shownPreset?.id === p.id}
                          onClick={() => setChosenPreset(p.id)}
                          className={classNames(
                            'rounded-lg px-3 py-1 text-xs',
                            shownPreset?.id === p.id ? 'bg-brand-500/25 text-white' : 'text-slate-400',
                          )}
                        >
                          {presetTab(p)}
                        </button>
                      ))}
                    </div>
                    {!selected ? (
                      <p>왼쪽에서 사진을 고르면 미리 보여 줘요</p>
                    ) : (
                      <div className="grid grid-cols-2 gap-4">
                        <div>
                          <div className="mb-1 text-xs text-slate-400">
                            {preview ? `원본 ${preview.srcWidth}×${preview.srcHeight}` : '원본'}
                          </div>
                          <div className={classNames('rounded', checker)}>
                            {source && <img src={source} alt="원본" className="max-h-80 w-full object-contain" />}
                          </div>
                        </div>
                        <div>
                          <div className="mb-1 flex flex-wrap items-center gap-1 text-xs" data-testid="photo-result-facts">
                            <span className="text-slate-400">결과</span>
                            {preview && shownPreset && (
                              <span
                                className={
                                  preview.overLimit
                                    ? 'text-amber-400'
                                    : shownPreset.maxKb > 0
                                      ? 'text-emerald-400'
                                      : 'text-slate-300'
                                }
                              >
                                {resultFacts(preview, shownPreset, options)}
                              </span>
                            )}
                            {loading && <LoaderCircle size={12} className="animate-spin" aria-label="미리 보는 중" />}
                            {preview?.noSubject && <span className="text-amber-400">{`· ${preview.noSubject} — 원본 그대로`}</span>}
                            {preview && note && (
                              <span className={preview.cropped && preview.cropLoss > 0.3 ? 'text-amber-400' : 'text-slate-400'}>
                                {note}
                              </span>
                            )}
                          </div>
                          <div className={classNames('rounded', checker)}>
                            {preview && <img src={preview.dataUrl} alt="결과" className="max-h-80 w-full object-contain" />}
                          </div>
                          {previewError && <p className="mt-1 text-red-400">{previewError}</p>}
                        </div>
                      </div>
                    )}
                  </>
                )}
              </Card>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
