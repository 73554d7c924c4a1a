import { storageInfo } from './api/system';

// Path helpers. Paths from the host may use either separator.

export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

// Drops the last extension: a final dot and what follows it, when that holds no "/" and no ".".
export function stripExtension(name: string): string {
  return name.replace(/\.[^./]*$/, '');
}

export function pageLabel(path: string, pageIndex: number): string {
  return `${baseName(path)}#p${pageIndex + 1}`;
}

// Folders on this system are joined with "/".
export function joinStorage(root: string, name: string): string {
  return `${root.replace(/[\\/]+$/, '')}/${name}`;
}

// A default save path for `name`: in the storage folder unless it is a path already; the bare name
// when the storage folder cannot be had, so the dialog opens in its own default folder.
export async function storageDefaultPath(name: string): Promise<string> {
  if (name.includes('/') || name.includes('\\')) return name;
  try {
    const info = await storageInfo();
    return joinStorage(info.path, name);
  } catch {
    return name;
  }
}

// The folder part of a path: everything before its last separator (the path itself without one).
export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? path : path.slice(0, cut);
}
