import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';

export interface PanelHeaderProps {
  icon?: LucideIcon;
  title?: ReactNode;
  subtitle?: ReactNode;
  right?: ReactNode;
}

export function PanelHeader({ icon: Icon, title, subtitle, right }: PanelHeaderProps) {
  return (
    <div className="flex items-center gap-3 border-b border-ink-700 px-5 py-4">
      {Icon && (
        <div className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-brand-500/15 text-brand-300">
          <Icon size={16} aria-hidden />
        </div>
      )}
      <div className="min-w-0 flex-1">
        {title !== undefined && <div className="truncate text-sm font-semibold text-white">{title}</div>}
        {subtitle !== undefined && <div className="truncate text-xs text-slate-400">{subtitle}</div>}
      </div>
      {right !== undefined && <div className="flex shrink-0 items-center gap-2">{right}</div>}
    </div>
  );
}
