import { describe, expect, it } from 'vitest';
import { categoryStyle } from '../category';
import { classNames } from '../classNames';
import { confidenceTone, formatBytes, formatPercent, hueColor } from '../format';

describe('formats', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [35_000_000, '33.4 MB'],
  ])('formatBytes(%d) is %s', (bytes, expected) => {
    expect(formatBytes(bytes)).toBe(expected);
  });

  it.each([
    [0.5, undefined, '50.0%'],
    [0.125, 0, '13%'],
    [0.01005, 2, '1.01%'],
    [0.98765, 2, '98.77%'],
    [1, 1, '100.0%'],
    [null, 1, '-'],
    [undefined, 1, '-'],
  ])('formatPercent(%s, %s) is %s', (fraction, decimals, expected) => {
    expect(formatPercent(fraction, decimals)).toBe(expected);
  });

  it('tones confidence green from 0.9, amber from 0.7, red below', () => {
    expect([0.95, 0.9, 0.8999, 0.7, 0.6999, 0].map(confidenceTone)).toStrictEqual([
      'text-emerald-400', 'text-emerald-400', 'text-amber-400', 'text-amber-400', 'text-red-400', 'text-red-400',
    ]);
  });

  it('spreads class hues by the golden angle', () => {
    expect(hueColor(0)).toBe('hsl(0, 85%, 62%)');
    expect(hueColor(1)).toBe('hsl(137.508, 85%, 62%)');
    expect(hueColor(3)).toBe('hsl(52.524, 85%, 62%)');
  });

  it('styles the five categories and falls back for others', () => {
    expect(['ocr', 'classification', 'object_detection', 'segmentation', 'embedding', 'custom'].map((c) => {
      const s = categoryStyle(c);
      return [s.label, s.color];
    })).toStrictEqual([
      ['OCR', '#38bdf8'], ['분류', '#34d399'], ['객체 탐지', '#e879f9'], ['세그멘테이션', '#fbbf24'],
      ['임베딩', '#fb7185'], ['custom', '#94a3b8'],
    ]);
  });

  it('joins only non-empty class names', () => {
    expect(classNames('a', '', false, null, undefined, 'b')).toBe('a b');
  });
});
