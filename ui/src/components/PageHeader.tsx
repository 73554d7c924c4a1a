import type { ReactNode } from 'react';

export interface PageHeaderProps {
  title?: ReactNode;
  desc?: ReactNode;
  right?: ReactNode;
}

// In a narrow window the actions move under the description rather than squeeze it to a strip.
export function PageHeader({ title, desc, right }: PageHeaderProps) {
  return (
    <div className="mb-6 flex flex-wrap items-end justify-between gap-x-4 gap-y-3">
      <div className="min-w-[min(320px,100%)] flex-1">
        {title !== undefined && <h1 className="text-2xl font-bold text-white">{title}</h1>}
        {desc !== undefined && <p className="mt-1 text-sm text-slate-400">{desc}</p>}
      </div>
      {right !== undefined && <div className="ml-auto flex shrink-0 items-center gap-2">{right}</div>}
    </div>
  );
}
