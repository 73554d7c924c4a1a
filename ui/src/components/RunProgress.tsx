import { LoaderCircle } from 'lucide-react';
import { ProgressBar } from './ProgressBar';

// A run under way: "{label} {done} / {total}{unit}" with the file in hand, and its bar. Before the
// total is known it reads "…" and the bar shows a sliver.
export function RunProgress({
  label,
  done,
  total,
  unit,
  file,
  testId,
}: {
  label: string;
  done: number;
  total: number;
  unit: string;
  file: string;
  testId: string;
}) {
  return (
    <div data-testid={testId} className="space-y-2">
      <div className="flex items-center gap-2">
        <LoaderCircle size={16} className="animate-spin" aria-hidden />
        {/* The trailing space is not drawn; it keeps the counter and the file apart in the card's text. */}
        <span>{`${label} ${done} / ${total === 0 ? '…' : total}${unit} `}</span>
        <span className="truncate text-slate-400">{file}</span>
      </div>
      <ProgressBar value={total === 0 ? 0.02 : done / total} />
    </div>
  );
}
