import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach, expect, vi } from 'vitest';

// A request that reaches the network in a test went past the fakes of lib/api (a page test that
// fakes too few api modules): it fails the test instead of being swallowed by the page.
const stray: string[] = [];

beforeEach(() => {
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: unknown) => {
      stray.push(String(url));
      return new Response(JSON.stringify('no fake for this request'), { status: 500 });
    }),
  );
});

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.unstubAllGlobals();
  expect(stray.splice(0), 'requests not faked').toStrictEqual([]);
});
