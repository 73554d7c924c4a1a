import { useEffect, useState } from 'react';
import { parseAmountInput, parseQuantityInput } from '../lib/fields/fields';
import { classNames } from './classNames';

export interface NumberInputProps {
  label: string;
  value: number | null;
  onChange: (value: number | null) => void;
  // Quantities keep their decimal point; won amounts keep digits only.
  decimals?: boolean;
  suspect?: boolean;
  placeholder?: string;
  className?: string;
}

const shown = (v: number | null, decimals: boolean) =>
  v === null ? '' : decimals ? String(v) : v.toLocaleString('ko-KR');

// A number typed as text: shown with Korean digit grouping, read back from the characters kept, and
// empty meaning none. What is being typed ("1.") stays as typed while it reads as the same value.
export function NumberInput({ label, value, onChange, decimals = false, suspect, placeholder, className }: NumberInputProps) {
  const [draft, setDraft] = useState(() => shown(value, decimals));
  useEffect(() => {
    setDraft((d) => (read(d, decimals) === value ? d : shown(value, decimals)));
  }, [value, decimals]);
  return (
    <input
      aria-label={label}
      inputMode={decimals ? 'decimal' : 'numeric'}
      placeholder={placeholder}
      className={classNames('min-w-0 rounded bg-ink-800 px-2 py-1 text-right tabular-nums', suspect && 'ring-2 ring-amber-400', className)}
      data-state={suspect ? 'suspect' : undefined}
      value={draft}
      onChange={(e) => {
        const next = read(e.target.value, decimals);
        setDraft(decimals ? e.target.value.replace(/[^0-9.]/g, '') : shown(next, false));
        onChange(next);
      }}
    />
  );
}

const read = (text: string, decimals: boolean) => (decimals ? parseQuantityInput(text) : parseAmountInput(text));
