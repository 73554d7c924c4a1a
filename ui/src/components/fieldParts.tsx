import { classNames } from './classNames';

// Pieces both record editors (documents and business cards) are made of.

// The choices of a list, with the record's own value added when it is another.
export function withOwn(choices: readonly string[], own: string, shownEmpty = ''): [string, string][] {
  const all = choices.includes(own) ? choices : [...choices, own];
  return all.map((c) => [c, c === '' ? shownEmpty : c]);
}

export function FieldWarnings({ warnings }: { warnings: string[] }) {
  if (warnings.length === 0) return null;
  return (
    <ul role="list" aria-label="확인할 점" className="space-y-1 rounded-lg bg-amber-500/10 p-3 text-xs text-amber-300 ring-1 ring-amber-500/30">
      {warnings.map((w) => (
        <li key={w}>{w}</li>
      ))}
    </ul>
  );
}

// A field's input, outlined when the reading is in doubt.
export const inputProps = (suspect: boolean) => ({
  className: classNames('min-w-0 rounded bg-ink-800 px-2 py-1', suspect && 'ring-2 ring-amber-400'),
  'data-state': suspect ? 'suspect' : undefined,
});
