import { Check, ChevronDown, Cpu, Power } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { ModelInfo } from '../lib/api/models';
import { Button } from './Button';
import { CategoryBadge, categoryStyle } from './category';
import { classNames } from './classNames';
import { formatBytes } from './format';

export interface ModelPickerProps {
  models: ModelInfo[];
  selectedId: string | null;
  loadedId: string | null;
  loadingModel: boolean;
  onSelect: (id: string) => void;
  onLoad: () => void;
}

// The header's model choice: a button with the chosen model, its list, and the load button.
export function ModelPicker({ models, selectedId, loadedId, loadingModel, onSelect, onLoad }: ModelPickerProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const selected = models.find((m) => m.model_id === selectedId) ?? null;
  // Loaded only when the chosen model is listed and is the one in the engine.
  const isLoaded = selected !== null && selected.model_id === loadedId;

  useEffect(() => {
    if (!open) return;
    const close = (e: MouseEvent) => {
      if (root.current && e.target instanceof Node && !root.current.contains(e.target)) setOpen(false);
    };
    document.addEventListener('mousedown', close);
    return () => document.removeEventListener('mousedown', close);
  }, [open]);

  const style = selected ? categoryStyle(selected.category) : null;
  const Icon = style?.icon ?? Cpu;
  const missing = selected && !selected.files_ready ? `누락: ${selected.missing_files.join(', ')}` : undefined;

  return (
    <div ref={root} className="relative flex items-center gap-2">
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex h-10 w-[300px] items-center gap-2 rounded-xl bg-ink-800 px-3 text-left ring-1 ring-ink-600 hover:ring-brand-500/50"
      >
        <Icon size={16} style={{ color: style?.color ?? '#94a3b8' }} aria-hidden />
        <span className="min-w-0 flex-1 truncate text-sm text-white">{selected?.name ?? '모델 선택'}</span>
        {isLoaded && (
          <span className="rounded bg-emerald-500/15 px-1.5 py-0.5 text-[10px] font-bold text-emerald-400">LOADED</span>
        )}
        <ChevronDown size={16} className={classNames('text-slate-400 transition', open && 'rotate-180')} aria-hidden />
      </button>
      <span title={missing}>
        <Button
          variant={isLoaded ? 'secondary' : 'primary'}
          icon={isLoaded ? Check : Power}
          loading={loadingModel}
          disabled={!selected || !selected.files_ready || isLoaded}
          onClick={onLoad}
        >
          {isLoaded ? '로드됨' : '로드'}
        </Button>
      </span>
      {open && (
        <div
          role="listbox"
          className="glass animate-slide-up absolute top-12 right-0 z-40 max-h-[60vh] w-[380px] overflow-y-auto p-1.5"
        >
          {models.length === 0 ? (
            <div className="px-3 py-6 text-center text-sm text-slate-400">models/ 폴더에 YAML 이 없습니다.</div>
          ) : (
            models.map((m) => {
              const s = categoryStyle(m.category);
              const ItemIcon = s.icon;
              const chosen = m.model_id === selectedId;
              return (
                <button
                  key={m.model_id}
                  type="button"
                  role="option"
                  aria-selected={chosen}
                  onClick={() => {
                    onSelect(m.model_id);
                    setOpen(false);
                  }}
                  className={classNames(
                    'flex w-full items-start gap-3 rounded-lg px-2.5 py-2 text-left hover:bg-ink-700/60',
                    chosen && 'bg-brand-500/10',
                  )}
                >
                  <span
                    className="mt-0.5 flex h-8 w-8 shrink-0 items-center justify-center rounded-lg"
                    style={{ backgroundColor: `${s.color}26`, color: s.color }}
                  >
                    <ItemIcon size={16} aria-hidden />
                  </span>
                  <span className="min-w-0 flex-1">
                    <span className="flex items-center gap-2 text-sm text-white">
                      <span className="truncate">{m.name}</span>
                      {m.model_id === loadedId && <span className="text-xs text-emerald-400">● 로드됨</span>}
                    </span>
                    <span className="block truncate text-xs text-slate-400">{m.description}</span>
                    <span className="mt-1 flex items-center gap-2 text-[11px] text-slate-400">
                      <CategoryBadge category={m.category} />
                      <span className="font-mono">
                        {m.input_width}×{m.input_height}
                      </span>
                      {m.files_ready ? (
                        <span>{formatBytes(m.file_size_bytes)}</span>
                      ) : (
                        <span className="text-amber-400">파일 없음</span>
                      )}
                    </span>
                  </span>
                  {chosen && <Check size={16} className="mt-1 text-brand-300" aria-hidden />}
                </button>
              );
            })
          )}
        </div>
      )}
    </div>
  );
}

