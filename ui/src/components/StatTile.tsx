import type { ReactNode } from 'react';
import { classNames } from './classNames';

export interface StatTileProps {
  label?: ReactNode;
  value?: ReactNode;
  sub?: ReactNode;
  tone?: string;
  // What the tone means, for tests and assistive tools (data-state on the value).
  state?: string;
}

export function StatTile({ label, value, sub, tone, state }: StatTileProps) {
  return (
    <div className="rounded-xl bg-ink-800/60 px-4 py-3 ring-1 ring-ink-700">
      {label !== undefined && <div className="text-[11px] tracking-wider text-slate-400 uppercase">{label}</div>}
      {value !== undefined && (
        <div className={classNames('mt-1 font-mono text-2xl tabular-nums', tone ?? 'text-white')} data-state={state}>
          {value}
        </div>
      )}
      {sub !== undefined && <div className="mt-0.5 truncate text-xs text-slate-500">{sub}</div>}
    </div>
  );
}
