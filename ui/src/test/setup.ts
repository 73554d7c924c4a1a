import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach, beforeEach, expect, vi } from 'vitest';

// findBy and waitFor give up after this; on a busy machine the page may need far more than the
// default second to show what they wait for.
configure({ asyncUtilTimeout: 60_000 });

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
