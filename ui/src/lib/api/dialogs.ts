import { invoke } from '../ipc/invoke';
import type { JsonObject } from '../ipc/json';

// The host's file dialogs. A one-file dialog answers a path or null (cancelled); a several-file
// dialog answers a list (a cancel gives an empty list).

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface DialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

const DIALOG_OPEN = 'plugin:dialog|open';
const DIALOG_SAVE = 'plugin:dialog|save';

export const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'bmp'];

function toJson(options: DialogOptions): JsonObject {
  const out: JsonObject = {};
  if (options.multiple !== undefined) out.multiple = options.multiple;
  if (options.directory !== undefined) out.directory = options.directory;
  if (options.title !== undefined) out.title = options.title;
  if (options.defaultPath !== undefined) out.defaultPath = options.defaultPath;
  if (options.filters !== undefined) {
    out.filters = options.filters.map((f) => ({ name: f.name, extensions: [...f.extensions] }));
  }
  return out;
}

function onePath(reply: unknown): string | null {
  if (typeof reply === 'string') return reply;
  if (Array.isArray(reply) && typeof reply[0] === 'string') return reply[0];
  return null;
}

function paths(reply: unknown): string[] {
  if (typeof reply === 'string') return [reply];
  if (Array.isArray(reply)) return reply.filter((p): p is string => typeof p === 'string');
  return [];
}

export async function openOne(options: DialogOptions): Promise<string | null> {
  return onePath(await invoke(DIALOG_OPEN, { options: toJson({ ...options, multiple: false }) }));
}

export async function openMany(options: DialogOptions): Promise<string[]> {
  return paths(await invoke(DIALOG_OPEN, { options: toJson({ ...options, multiple: true }) }));
}

export async function saveFile(options: DialogOptions): Promise<string | null> {
  return onePath(await invoke(DIALOG_SAVE, { options: toJson(options) }));
}

