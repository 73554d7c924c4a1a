import { CircleCheck, CircleX, Info, TriangleAlert, X } from 'lucide-react';
import type { Toast } from '../lib/store/toasts';

function ToastIcon({ toast }: { toast: Toast }) {
  if (toast.kind === 'success') return <CircleCheck size={18} className="text-emerald-400" aria-label="성공" />;
  if (toast.kind === 'info') return <Info size={18} className="text-sky-400" aria-label="알림" />;
  if (toast.desc?.includes('파일')) return <TriangleAlert size={18} className="text-red-400" aria-label="경고" />;
  return <CircleX size={18} className="text-red-400" aria-label="오류" />;
}

// Notifications at the bottom left, within the sidebar over its status panel, oldest on top: over the
// page they would lie over its save buttons and tables for seconds. Only the toasts take the pointer.
export function ToastStack({ toasts, onDismiss }: { toasts: Toast[]; onDismiss: (id: number) => void }) {
  return (
    <div className="pointer-events-none fixed bottom-3 left-3 z-[100] flex w-[216px] flex-col gap-2" aria-live="polite">
      {toasts.map((t) => (
        <div key={t.id} role="status" className="glass animate-slide-up pointer-events-auto flex items-start gap-3 px-4 py-3">
          <span className="mt-0.5 shrink-0">
            <ToastIcon toast={t} />
          </span>
          <div className="min-w-0 flex-1">
            <div className="text-sm font-bold text-white">{t.title}</div>
            {t.desc !== undefined && (
              <div className="mt-0.5 text-xs break-words whitespace-pre-line text-slate-400">{t.desc}</div>
            )}
          </div>
          <button
            type="button"
            aria-label="닫기"
            onClick={() => onDismiss(t.id)}
            className="shrink-0 text-slate-500 hover:text-slate-200"
          >
            <X size={16} aria-hidden />
          </button>
        </div>
      ))}
    </div>
  );
}
