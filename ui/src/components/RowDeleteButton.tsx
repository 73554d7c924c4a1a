import { Trash2 } from 'lucide-react';

// The bin of a list row, shown while the pointer is over the row (its `group`); a click on it does
// not reach the row.
export function RowDeleteButton({ onDelete }: { onDelete: () => void }) {
  return (
    <button
      type="button"
      title="삭제"
      aria-label="삭제"
      className="invisible text-slate-500 group-hover:visible hover:text-red-400"
      onClick={(e) => {
        e.stopPropagation();
        onDelete();
      }}
    >
      <Trash2 size={14} aria-hidden />
    </button>
  );
}
