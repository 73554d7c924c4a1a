// Value formats shared by every page.

const KB = 1024;
const MB = 1024 * 1024;

export function formatBytes(bytes: number): string {
  if (bytes >= MB) return `${(bytes / MB).toFixed(1)} MB`;
  if (bytes >= KB) return `${Math.round(bytes / KB)} KB`;
  return `${bytes} B`;
}

// Rounds half up at the last decimal, on the decimal value as written (0.125 -> 13 with 0 decimals,
// 1.005 -> 1.01 with 2), which plain toFixed gets wrong for binary fractions.
export function roundHalfUp(value: number, decimals: number): string {
  const shifted = Math.round(Number(`${value}e${decimals}`));
  return Number(`${shifted}e-${decimals}`).toFixed(decimals);
}

export function formatPercent(fraction: number | null | undefined, decimals = 1): string {
  if (fraction === null || fraction === undefined || Number.isNaN(fraction)) return '-';
  return `${roundHalfUp(fraction * 100, decimals)}%`;
}

export type Tone = 'text-emerald-400' | 'text-amber-400' | 'text-red-400';

export function confidenceTone(confidence: number): Tone {
  if (confidence >= 0.9) return 'text-emerald-400';
  if (confidence >= 0.7) return 'text-amber-400';
  return 'text-red-400';
}

// Neighbouring class ids get far-apart hues (the golden angle).
export function hueColor(classId: number): string {
  const hue = (classId * 137.508) % 360;
  return `hsl(${Number(hue.toFixed(3))}, 85%, 62%)`;
}
