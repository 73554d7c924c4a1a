import { afterEach, describe, expect, it, vi } from 'vitest';
import { baseName, pageLabel, storageDefaultPath, stripExtension } from '../paths';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('path helpers', () => {
  it.each([
    ['/home/u/a.pdf', 'a.pdf'],
    ['C:\\Users\\u\\b.png', 'b.png'],
    ['mixed/dir\\c.jpg', 'c.jpg'],
    ['dir/', ''],
    ['plain', 'plain'],
  ])('baseName(%j) is %j', (path, expected) => {
    expect(baseName(path)).toBe(expected);
  });

  it.each([
    ['a.tar.gz', 'a.tar'],
    ['photo.jpg', 'photo'],
    ['noext', 'noext'],
    ['dir.v2/file', 'dir.v2/file'],
    ['a.', 'a'],
  ])('stripExtension(%j) is %j', (name, expected) => {
    expect(stripExtension(name)).toBe(expected);
  });

  it('labels a PDF page by file name and 1-based page', () => {
    expect(pageLabel('/any/where/a.pdf', 0)).toBe('a.pdf#p1');
    expect(pageLabel('C:\\x\\a.pdf', 4)).toBe('a.pdf#p5');
  });
});

describe('storageDefaultPath', () => {
  function storageReply(status: number, body: unknown) {
    const fetchMock = vi.fn(async () => new Response(JSON.stringify(body), { status }));
    vi.stubGlobal('fetch', fetchMock);
    return fetchMock;
  }

  it('joins the storage folder, without its trailing separators, with the name', async () => {
    storageReply(200, { path: '/home/u/Velmora//', isDefault: true, cloud: false });
    await expect(storageDefaultPath('velmora.db')).resolves.toBe('/home/u/Velmora/velmora.db');
  });

  it('keeps a name that is a path already, without asking the back end', async () => {
    const fetchMock = storageReply(200, { path: '/x', isDefault: true, cloud: false });
    await expect(storageDefaultPath('/tmp/out.xlsx')).resolves.toBe('/tmp/out.xlsx');
    await expect(storageDefaultPath('sub\\out.xlsx')).resolves.toBe('sub\\out.xlsx');
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('falls back to the bare name when storage_info fails', async () => {
    storageReply(500, '저장 폴더를 찾을 수 없습니다');
    await expect(storageDefaultPath('장부.xlsx')).resolves.toBe('장부.xlsx');
  });
});
