export function clampFraction(value: number): number {
  if (Number.isNaN(value)) return 0;
  return Math.min(1, Math.max(0, value));
}

// The bar is drawn at its value at once: an eased width would trail a counter that moves faster
// than the easing, and show far less done than the figures beside it.
export function ProgressBar({ value, color }: { value: number; color?: string }) {
  const fraction = clampFraction(value);
  return (
    <div className="h-1.5 w-full overflow-hidden rounded-full bg-ink-700" role="progressbar" aria-valuenow={fraction * 100} aria-valuemin={0} aria-valuemax={100}>
      <div
        className="h-full rounded-full"
        style={{
          width: `${fraction * 100}%`,
          background: color ?? 'linear-gradient(90deg, var(--color-brand-500), var(--color-accent-500))',
        }}
      />
    </div>
  );
}
