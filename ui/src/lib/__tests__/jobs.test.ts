import { describe, expect, it } from 'vitest';
import { batchJobId, blurItemId, cameraId, photoRunId, readyRunId } from '../jobs';

describe('job ids', () => {
  it('follow each job kind scheme', () => {
    const now = 1_700_000_000_000;
    const random = () => 0.5; // 18 in base 36 is "i"
    expect(photoRunId(now)).toBe('photo-1700000000000');
    expect(readyRunId(now)).toBe('ready-1700000000000');
    expect(blurItemId(now, random)).toBe(`${now.toString(36)}-iiii`);
    expect(cameraId(now, random)).toBe(`cam-${now.toString(36)}-iiii`);
    expect(batchJobId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it('never leave base 36 for the random tail, even at the top of the range', () => {
    expect(blurItemId(0, () => 0.9999999)).toBe('0-zzzz');
  });
});
