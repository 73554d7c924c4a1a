// A typed fake of lib/api for page and store tests: every wrapper is a mock that fails with
// "unexpected call" until a test gives it a reply.
import { vi, type Mock } from 'vitest';
import type { Api } from '../lib/api/api';

const actual = await vi.importActual<typeof import('../lib/api/api')>('../lib/api/api');

export type FakeApi = { [K in keyof Api]: Mock<Api[K]> };

function unexpected(name: string) {
  return () => Promise.reject(new Error(`unexpected call: ${name}`));
}

function build(): FakeApi {
  const fake: Record<string, Mock> = {};
  for (const key of Object.keys(actual.api)) fake[key] = vi.fn(unexpected(key));
  return fake as unknown as FakeApi;
}

export const api: FakeApi = build();

export function resetApi(): void {
  for (const [key, mock] of Object.entries(api) as [string, Mock][]) {
    mock.mockReset();
    mock.mockImplementation(unexpected(key));
  }
}
