import { Trash2, type LucideIcon } from 'lucide-react';
import { classNames } from './classNames';

export interface RowDeleteButtonProps {
  onDelete: () => void;
  title?: string;
  label?: string; // the accessible name, when it says more than the title
  icon?: LucideIcon;
  size?: number; // of the icon
  disabled?: boolean;
  // Shown only while the pointer is over the row (its `group`), as in long tables.
  onHover?: boolean;
}

// The delete or remove button of a list row; a click on it does not reach the row.
export function RowDeleteButton({ onDelete, title = '삭제', label, icon: Icon = Trash2, size = 14, disabled, onHover = true }: RowDeleteButtonProps) {
  return (
    <button
      type="button"
      title={title}
      aria-label={label ?? title}
      disabled={disabled}
      className={classNames('text-slate-500 hover:text-red-400 disabled:opacity-30', onHover && 'invisible group-hover:visible')}
      onClick={(e) => {
        e.stopPropagation();
        onDelete();
      }}
    >
      <Icon size={size} aria-hidden />
    </button>
  );
}
