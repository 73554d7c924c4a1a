export interface RadiosProps<T extends string> {
  name: string;
  value: string;
  // [value, label] in the order shown.
  choices: readonly (readonly [T, string])[];
  onChange: (value: T) => void;
}

// A radio group, one labelled button a line.
export function Radios<T extends string>({ name, value, choices, onChange }: RadiosProps<T>) {
  return (
    <>
      {choices.map(([choice, label]) => (
        <label key={choice} className="flex items-center gap-2 py-0.5">
          <input type="radio" name={name} checked={value === choice} onChange={() => onChange(choice)} />
          {label}
        </label>
      ))}
    </>
  );
}
