import { Search } from 'lucide-react';
import { classNames } from './classNames';

export interface SearchBoxProps {
  label: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  className?: string;
}

// A text field with a magnifier, named by `label` for assistive technology.
export function SearchBox({ label, placeholder, value, onChange, className }: SearchBoxProps) {
  return (
    <label className={classNames('flex min-w-0 items-center gap-2 rounded-lg bg-ink-800 px-3 py-2', className)}>
      <Search size={14} aria-hidden className="text-slate-500" />
      <input
        aria-label={label}
        className="min-w-0 flex-1 bg-transparent text-sm outline-none"
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </label>
  );
}
