import { afterEach, describe, expect, it, vi } from 'vitest';
import { storageInfo } from '../../api/system';
import { errorText } from '../../errors';
import { CommandError, invoke } from '../invoke';

function stubFetch(status: number, body: string) {
  const fetchMock = vi.fn(async (_url: string, _init: RequestInit) => new Response(body, { status }));
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('invoke', () => {
  it('posts JSON to /ipc/<command> and completes with the parsed reply', async () => {
    const fetchMock = stubFetch(200, '{"path":"/home/u/Velmora","isDefault":true,"cloud":false}');
    await expect(invoke('storage_info')).resolves.toStrictEqual({ path: '/home/u/Velmora', isDefault: true, cloud: false });
    const [url, init] = fetchMock.mock.calls[0] ?? [];
    expect(url).toBe('/ipc/storage_info');
    expect(init?.method).toBe('POST');
    expect(init?.body).toBe('{}');
  });

  it('sends camera frames as raw bytes, without a JSON object', async () => {
    const fetchMock = stubFetch(200, '{"ms":3}');
    await invoke('camera_frame', new Uint8Array([0xff, 0xd8, 0xff]));
    const init = fetchMock.mock.calls[0]?.[1];
    expect(init?.body).toBeInstanceOf(Blob);
    const bytes = new Uint8Array(await (init?.body as Blob).arrayBuffer());
    expect([...bytes]).toStrictEqual([0xff, 0xd8, 0xff]);
  });

  it('fails with the host error text, unchanged, on an error status', async () => {
    stubFetch(500, JSON.stringify('[PDF_PASSWORD]암호가 걸린 PDF 입니다. 암호를 입력하세요.'));
    const error = await invoke('pdf_open', { filePath: '/a.pdf' }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CommandError);
    expect((error as CommandError).text).toBe('[PDF_PASSWORD]암호가 걸린 PDF 입니다. 암호를 입력하세요.');
    expect(errorText(error)).toBe('암호가 걸린 PDF 입니다. 암호를 입력하세요.');
  });

  it('keeps a non-JSON error body as its text', async () => {
    stubFetch(403, 'forbidden');
    await expect(invoke('storage_info')).rejects.toThrow('forbidden');
  });

  it('refuses a reply of the wrong shape', async () => {
    stubFetch(200, '{"path":3}');
    await expect(storageInfo()).rejects.toThrow('응답 형식 오류: storage_info.path');
  });
});
