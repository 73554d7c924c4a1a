export interface SelectProps {
  label: string;
  value: string;
  // [value, text] in the order shown.
  choices: readonly (readonly [string, string])[];
  onChange: (value: string) => void;
  className?: string;
}

// A drop-down named by `label` for assistive technology.
export function Select({ label, value, choices, onChange, className = 'rounded bg-ink-800 px-2 py-1' }: SelectProps) {
  return (
    <select aria-label={label} className={className} value={value} onChange={(e) => onChange(e.target.value)}>
      {choices.map(([choice, text]) => (
        <option key={choice} value={choice}>
          {text}
        </option>
      ))}
    </select>
  );
}
