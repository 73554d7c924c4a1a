import { describe, expect, it } from 'vitest';
import { tableOptionsChoice } from '../choices';

describe('table choices', () => {
  it('take the stored record only when oneSheet is a boolean, and store it as JSON text', () => {
    localStorage.setItem(tableOptionsChoice.key, '{"oneSheet":"yes","headerOnce":false}');
    expect(tableOptionsChoice.read()).toStrictEqual({ oneSheet: true, headerOnce: true });
    localStorage.setItem(tableOptionsChoice.key, '{"oneSheet":false,"headerOnce":false}');
    expect(tableOptionsChoice.read()).toStrictEqual({ oneSheet: false, headerOnce: false });
    tableOptionsChoice.write({ oneSheet: false, headerOnce: true });
    expect(localStorage.getItem(tableOptionsChoice.key)).toBe('{"oneSheet":false,"headerOnce":true}');
  });
});
