// A typed fake of lib/api for page and store tests. A test fakes each api module its tree imports:
//
//   const { fakeApiModule } = await vi.hoisted(() => import('../../test/fakeApiModule'));
//   vi.mock('../../lib/api/photo', fakeApiModule);
//
// Every command wrapper of a faked module becomes a mock that fails with "unexpected call" until
// the test gives it a reply; decoders and constants stay real. Tests reach the mocks through `api`.
import { vi, type Mock } from 'vitest';

type Modules = typeof import('../lib/api/batch') &
  typeof import('../lib/api/blur') &
  typeof import('../lib/api/camera') &
  typeof import('../lib/api/counter') &
  typeof import('../lib/api/documents') &
  typeof import('../lib/api/history') &
  typeof import('../lib/api/ipcam') &
  typeof import('../lib/api/ledger') &
  typeof import('../lib/api/mask') &
  typeof import('../lib/api/models') &
  typeof import('../lib/api/pdf') &
  typeof import('../lib/api/photo') &
  typeof import('../lib/api/ready') &
  typeof import('../lib/api/results') &
  typeof import('../lib/api/system') &
  typeof import('../lib/api/table');

type Wrapper = (...args: never[]) => Promise<unknown>;
type WrapperName = {
  [K in keyof Modules]: K extends `decode${string}` ? never : Modules[K] extends Wrapper ? K : never;
}[keyof Modules];

export type FakeApi = { [K in WrapperName]: Mock<Modules[K]> };

const mocks = new Map<string, Mock>();

function unexpected(name: string) {
  return () => Promise.reject(new Error(`unexpected call: ${name}`));
}

// The factory for vi.mock: the module as it is, with its wrappers replaced by mocks.
export async function fakeApiModule(importOriginal: <T>() => Promise<T>): Promise<Record<string, unknown>> {
  const actual = await importOriginal<Record<string, unknown>>();
  const out: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(actual)) {
    if (typeof value !== 'function' || name.startsWith('decode')) {
      out[name] = value;
      continue;
    }
    const mock = mocks.get(name) ?? vi.fn(unexpected(name));
    mocks.set(name, mock);
    out[name] = mock;
  }
  return out;
}

export const api = new Proxy({} as FakeApi, {
  get(_, name) {
    const mock = typeof name === 'string' ? mocks.get(name) : undefined;
    if (!mock) throw new Error(`api.${String(name)} is not faked: vi.mock its module with fakeApiModule`);
    return mock;
  },
});

export function resetApi(): void {
  for (const [name, mock] of mocks) {
    mock.mockReset();
    mock.mockImplementation(unexpected(name));
  }
}
