import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { KEYS, photoOptionsChoice, useStoredChoice } from '../choices';

describe('useStoredChoice', () => {
  it('stores the merged record back at once and after every change', () => {
    localStorage.setItem(KEYS.photoOptions, '{"quality":70}');
    const { result } = renderHook(() => useStoredChoice(photoOptionsChoice));
    expect(result.current[0].quality).toBe(70);
    expect(JSON.parse(localStorage.getItem(KEYS.photoOptions) ?? 'null')).toMatchObject({ quality: 70, format: 'jpg', cutoutBg: 'white' });
    act(() => result.current[1]({ ...result.current[0], format: 'png' }));
    expect(JSON.parse(localStorage.getItem(KEYS.photoOptions) ?? 'null')).toMatchObject({ quality: 70, format: 'png' });
  });
});
