import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { emit, subscriberCount } from '../../../test/fakeEventsModule';
import { num, record, text } from '../../api/decode';
import { useHostEvent } from '../useHostEvent';

vi.mock('../listen', () => import('../../../test/fakeEventsModule'));

const decodeTick = record<{ id: string; done: number }>({ id: text, done: num });

describe('useHostEvent', () => {
  it('hands decoded payloads to the latest handler, drops payloads of another shape, and ends with the component', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const first = vi.fn();
    const latest = vi.fn();
    const { rerender, unmount } = renderHook(({ handler }) => useHostEvent('tick', decodeTick, handler), {
      initialProps: { handler: first },
    });
    await act(async () => undefined);
    rerender({ handler: latest });
    act(() => emit('tick', { id: 'a', done: 1, extra: true }));
    act(() => emit('tick', { id: 'a', done: 'one' }));
    expect(first).not.toHaveBeenCalled();
    expect(latest.mock.calls).toStrictEqual([[{ id: 'a', done: 1, extra: true }]]);
    expect(warn).toHaveBeenCalledTimes(1);
    unmount();
    await act(async () => undefined);
    expect(subscriberCount('tick')).toBe(0);
    warn.mockRestore();
  });
});
