import type { ReactNode } from 'react';
import { Card } from './Card';

export const THRESHOLD_RANGE = { min: 0.2, max: 0.9, step: 0.05 };

// The confidence threshold slider with its card around it.
export function ThresholdCard({ title, subtitle, value, onChange, children }: { title: string; subtitle: string; value: number; onChange: (v: number) => void; children?: ReactNode }) {
  return (
    <Card className="space-y-2 p-4 text-sm" role="region" aria-label={title}>
      <div>
        <div className="font-semibold text-white">{title}</div>
        <div className="text-xs text-slate-500">{subtitle}</div>
      </div>
      <input
        type="range"
        aria-label="신뢰도 기준"
        className="w-full"
        min={THRESHOLD_RANGE.min}
        max={THRESHOLD_RANGE.max}
        step={THRESHOLD_RANGE.step}
        value={value}
        onChange={(e) => onChange(Number(e.target.value))}
      />
      {children}
    </Card>
  );
}
