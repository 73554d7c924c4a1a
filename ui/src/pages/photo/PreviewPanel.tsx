import { LoaderCircle } from 'lucide-react';
import { classNames } from '../../components/classNames';
import type { PhotoOptions, Preset } from '../../lib/api/photo';
import { cropNote, presetTab, resultFacts } from './photoRules';
import type { PhotoPreview } from './usePhotoPreview';

const checker = 'bg-[conic-gradient(#cbd5e1_25%,#f8fafc_0_50%,#cbd5e1_0_75%,#f8fafc_0)] bg-[length:16px_16px]';

interface PreviewPanelProps {
  ticks: Preset[];
  shownPreset: Preset | null;
  onChoosePreset: (id: string) => void;
  selected: string | null;
  preview: PhotoPreview;
  options: PhotoOptions;
}

// A tab per ticked preset, and the chosen photo beside its result with that preset.
export function PreviewPanel({ ticks, shownPreset, onChoosePreset, selected, preview: shown, options }: PreviewPanelProps) {
  const { source, preview, error, loading } = shown;
  if (ticks.length === 0) return <p>규격을 하나 이상 골라 주세요</p>;
  const note = preview ? cropNote(preview) : null;
  return (
    <>
      <div role="tablist" className="flex flex-wrap gap-1">
        {ticks.map((p) => (
          <button
            key={p.id}
            type="button"
            role="tab"
            aria-selected={shownPreset?.id === p.id}
            onClick={() => onChoosePreset(p.id)}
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
        <div className="grid grid-cols-[1fr_2fr] gap-4">
          <div>
            <div className="mb-1 text-xs text-slate-400">
              {preview ? `원본 ${preview.srcWidth}×${preview.srcHeight}` : '원본'}
            </div>
            <div className={classNames('rounded', checker)}>
              {source && <img src={source} alt="원본" decoding="async" className="max-h-64 w-full object-contain" />}
            </div>
          </div>
          <div>
            <div className="mb-1 flex flex-wrap items-center gap-1 text-xs" data-testid="photo-result-facts">
              <span className="text-slate-400">결과</span>
              {preview && shownPreset && (
                <span
                  className={
                    preview.overLimit ? 'text-amber-400' : shownPreset.maxKb > 0 ? 'text-emerald-400' : 'text-slate-300'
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
              {preview && (
                <img src={preview.dataUrl} alt="결과" decoding="async" className="max-h-[max(320px,calc(100vh-440px))] w-full object-contain" />
              )}
            </div>
            {error && <p className="mt-1 text-red-400">{error}</p>}
          </div>
        </div>
      )}
    </>
  );
}
