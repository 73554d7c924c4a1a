import { beforeEach, describe, expect, it, vi } from 'vitest';
import { api, resetApi } from '../../test/fakeApiModule';
import { changeDetectFine, restoreDetectFine, watchDetectFine } from '../detectFine';

const { fakeApiModule } = await vi.hoisted(() => import('../../test/fakeApiModule'));
vi.mock('../api/system', fakeApiModule);

beforeEach(() => {
  resetApi();
  api.setDetectFine.mockResolvedValue(null);
});

describe('fine detection at page load', () => {
  it.each([
    ['1', [[true]]],
    ['0', []],
    [null, []],
  ])('with %j stored sends %j', (stored, calls) => {
    if (stored !== null) localStorage.setItem('velmora.detectFine', stored);
    restoreDetectFine();
    expect(api.setDetectFine.mock.calls).toStrictEqual(calls);
  });

  it('ignores a refused restore', async () => {
    localStorage.setItem('velmora.detectFine', '1');
    api.setDetectFine.mockRejectedValue(new Error('x'));
    expect(() => restoreDetectFine()).not.toThrow();
  });

  it('stores a change, tells the back end and every shown switch', () => {
    const seen: boolean[] = [];
    const stop = watchDetectFine((on) => seen.push(on));
    changeDetectFine(true);
    stop();
    changeDetectFine(false);
    expect(localStorage.getItem('velmora.detectFine')).toBe('0');
    expect(api.setDetectFine.mock.calls).toStrictEqual([[true], [false]]);
    expect(seen).toStrictEqual([true]);
  });
});
