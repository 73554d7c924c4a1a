import type { LucideIcon } from 'lucide-react';
import { Card } from '../../components/Card';

// One of the promises at the top of the page.
export function InfoCard({ icon: Icon, title, text }: { icon: LucideIcon; title: string; text: string }) {
  return (
    <Card className="flex items-start gap-3 p-4">
      <div className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-emerald-500/15 text-emerald-400">
        <Icon size={18} aria-hidden />
      </div>
      <div>
        <div className="text-sm font-semibold text-white">{title}</div>
        <div className="mt-0.5 text-xs text-slate-400">{text}</div>
      </div>
    </Card>
  );
}
