import { AlertTriangle, Check, CheckCircle2, Power } from 'lucide-react';
import { memo, type CSSProperties } from 'react';
import { Button } from '../../components/Button';
import { CategoryBadge, categoryStyle } from '../../components/category';
import { classNames } from '../../components/classNames';
import { formatBytes } from '../../components/format';
import type { ModelInfo } from '../../lib/api/models';
import { CARD_STAGGER_MS, inputSizeText } from './modelsView';

export interface ModelCardProps {
  model: ModelInfo;
  index: number;
  loaded: boolean;
  loadingModel: boolean;
  onLoad: (id: string) => void;
}

// One model of the list: readiness, facts, and the button that loads it. Memoised: the store
// changes for every notice, and a long list should not be drawn again for each.
export const ModelCard = memo(function ModelCard({ model, index, loaded, loadingModel, onLoad }: ModelCardProps) {
  const style = categoryStyle(model.category);
  const Icon = style.icon;
  const glow = { '--glow': `${style.color}33`, '--glow-strong': `${style.color}66` } as CSSProperties;
  return (
    <article
      aria-label={model.name}
      data-loaded={loaded || undefined}
      className={classNames(
        'glass animate-slide-up flex flex-col gap-3 p-4 transition',
        'shadow-[0_0_24px_var(--glow)] hover:shadow-[0_0_36px_var(--glow-strong)]',
        loaded && 'ring-2 ring-emerald-400',
      )}
      style={{ ...glow, animationDelay: `${index * CARD_STAGGER_MS}ms`, animationFillMode: 'backwards' }}
    >
      <div className="flex items-start justify-between">
        <span
          className="flex h-10 w-10 items-center justify-center rounded-xl"
          style={{ backgroundColor: `${style.color}26`, color: style.color }}
        >
          <Icon size={20} aria-hidden />
        </span>
        {model.files_ready ? (
          <span className="inline-flex items-center gap-1 text-xs text-emerald-400">
            <CheckCircle2 size={14} aria-hidden />
            준비됨
          </span>
        ) : (
          <span className="inline-flex items-center gap-1 text-xs text-amber-400">
            <AlertTriangle size={14} aria-hidden />
            파일 없음
          </span>
        )}
      </div>
      <div className="min-w-0">
        <h3 className="font-bold text-white">{model.name}</h3>
        <p className="mt-0.5 text-sm text-slate-400">{model.description}</p>
      </div>
      <div className="flex flex-wrap items-center gap-2 text-xs text-slate-400">
        <CategoryBadge category={model.category} />
        <span className="font-mono">{inputSizeText(model)}</span>
        {model.files_ready && <span>{formatBytes(model.file_size_bytes)}</span>}
      </div>
      <div className="truncate font-mono text-[11px] text-slate-500" title={`${model.model_id} · ${model.file}`}>
        {model.model_id} · {model.file}
      </div>
      {!model.files_ready && <div className="text-xs text-amber-400">누락: {model.missing_files.join(', ')}</div>}
      <Button
        size="sm"
        className="mt-auto w-full"
        variant={loaded ? 'secondary' : 'primary'}
        icon={loaded ? Check : Power}
        loading={loadingModel}
        disabled={loaded || !model.files_ready}
        onClick={() => onLoad(model.model_id)}
      >
        {loaded ? '현재 로드됨' : '이 모델 로드'}
      </Button>
    </article>
  );
});
