import type { ReactNode } from 'react';

export interface PageHeaderProps {
  title?: ReactNode;
  desc?: ReactNode;
  right?: ReactNode;
}

export function PageHeader({ title, desc, right }: PageHeaderProps) {
  return (
    <div className="mb-6 flex items-end justify-between gap-4">
      <div className="min-w-0">
        {title !== undefined && <h1 className="text-2xl font-bold text-white">{title}</h1>}
        {desc !== undefined && <p className="mt-1 text-sm text-slate-400">{desc}</p>}
      </div>
      {right !== undefined && <div className="flex shrink-0 items-center gap-2">{right}</div>}
    </div>
  );
}
