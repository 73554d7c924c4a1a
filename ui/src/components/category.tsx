import { Boxes, Layers, ScanText, Shapes, Sparkles, type LucideIcon } from 'lucide-react';
import { classNames } from './classNames';

export interface CategoryStyle {
  label: string;
  icon: LucideIcon;
  color: string;
}

const styles: Record<string, CategoryStyle> = {
  ocr: { label: 'OCR', icon: ScanText, color: '#38bdf8' },
  classification: { label: '분류', icon: Shapes, color: '#34d399' },
  object_detection: { label: '객체 탐지', icon: Boxes, color: '#e879f9' },
  segmentation: { label: '세그멘테이션', icon: Layers, color: '#fbbf24' },
  embedding: { label: '임베딩', icon: Sparkles, color: '#fb7185' },
};

export function categoryStyle(category: string): CategoryStyle {
  return styles[category] ?? { label: category, icon: Shapes, color: '#94a3b8' };
}

export function CategoryBadge({ category, className }: { category: string; className?: string }) {
  const style = categoryStyle(category);
  const Icon = style.icon;
  return (
    <span
      className={classNames(
        'inline-flex items-center gap-1 rounded-md px-1.5 py-0.5 text-[11px] font-medium whitespace-nowrap',
        className,
      )}
      style={{ color: style.color, backgroundColor: `${style.color}1f` }}
    >
      <Icon size={12} aria-hidden />
      {style.label}
    </span>
  );
}
