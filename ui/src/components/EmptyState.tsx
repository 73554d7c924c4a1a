import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';

export interface EmptyStateProps {
  icon?: LucideIcon;
  title?: ReactNode;
  desc?: ReactNode;
  action?: ReactNode;
}

export function EmptyState({ icon: Icon, title, desc, action }: EmptyStateProps) {
  return (
    <div className="flex flex-col items-center justify-center gap-3 px-6 py-12 text-center">
      {Icon && (
        <div className="flex h-14 w-14 items-center justify-center rounded-2xl bg-brand-500/15 text-brand-300 shadow-[0_0_30px_-4px] shadow-brand-500/40">
          <Icon size={26} aria-hidden />
        </div>
      )}
      {title !== undefined && <div className="text-base font-semibold text-white">{title}</div>}
      {desc !== undefined && <div className="max-w-sm text-sm text-slate-400">{desc}</div>}
      {action !== undefined && <div className="mt-2">{action}</div>}
    </div>
  );
}
