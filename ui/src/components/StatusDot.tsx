import { classNames } from './classNames';

export function StatusDot({ on = false, pulse = false }: { on?: boolean; pulse?: boolean }) {
  return (
    <span className="relative inline-flex h-2 w-2" data-testid="status-dot" data-on={on ? 'true' : 'false'}>
      {on && pulse && (
        <span className="animate-pulse-ring absolute inset-0 rounded-full bg-emerald-400" data-testid="status-pulse" />
      )}
      <span className={classNames('relative inline-flex h-2 w-2 rounded-full', on ? 'bg-emerald-400' : 'bg-slate-500')} />
    </span>
  );
}
