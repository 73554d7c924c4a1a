import { isJsonObject, type JsonObject, type JsonValue } from '../ipc/json';

// Narrowing of replies: each wrapper checks the shape it promises, so a page never works on a value
// of the wrong type. A mismatch is a fault of the host and fails the call.
export type Decoder<T> = (value: unknown, where: string) => T;

export class ReplyShapeError extends Error {
  constructor(where: string, expected: string) {
    super(`응답 형식 오류: ${where} (${expected} 필요)`);
    this.name = 'ReplyShapeError';
  }
}

export const text: Decoder<string> = (v, where) => {
  if (typeof v !== 'string') throw new ReplyShapeError(where, 'text');
  return v;
};

export const flag: Decoder<boolean> = (v, where) => {
  if (typeof v !== 'boolean') throw new ReplyShapeError(where, 'boolean');
  return v;
};

export const num: Decoder<number> = (v, where) => {
  if (typeof v !== 'number') throw new ReplyShapeError(where, 'number');
  return v;
};

export const nothing: Decoder<null> = () => null;

export function isJsonValue(v: unknown): v is JsonValue {
  if (v === null || typeof v === 'boolean' || typeof v === 'number' || typeof v === 'string') return true;
  if (Array.isArray(v)) return v.every(isJsonValue);
  if (typeof v === 'object') return Object.values(v).every(isJsonValue);
  return false;
}

export const json: Decoder<JsonValue> = (v, where) => {
  if (!isJsonValue(v)) throw new ReplyShapeError(where, 'JSON');
  return v;
};

export const object: Decoder<JsonObject> = (v, where) => {
  if (!isJsonObject(v) || !isJsonValue(v)) throw new ReplyShapeError(where, 'object');
  return v;
};

export function nullable<T>(inner: Decoder<T>): Decoder<T | null> {
  return (v, where) => (v === null || v === undefined ? null : inner(v, where));
}

export function list<T>(inner: Decoder<T>): Decoder<T[]> {
  return (v, where) => {
    if (!Array.isArray(v)) throw new ReplyShapeError(where, 'array');
    return v.map((item, i) => inner(item, `${where}[${i}]`));
  };
}

type Shape<T> = { [K in keyof T]: Decoder<T[K]> };

// A record decoder also names the members it checks, so tests can hold them against the host's.
export interface RecordDecoder<T> extends Decoder<T> {
  readonly keys: readonly string[];
}

// An object whose named members are checked; other members are kept as they came (a type that
// extends JsonObject carries them).
export function record<T extends object>(shape: Shape<T>): RecordDecoder<T> {
  const keys = Object.keys(shape) as (keyof T & string)[];
  const decode: Decoder<T> = (v, where) => {
    const obj = object(v, where);
    const out: JsonObject = { ...obj };
    for (const key of keys) {
      const value: unknown = shape[key](obj[key], `${where}.${key}`);
      if (value !== undefined) out[key] = value as JsonValue;
    }
    return out as T;
  };
  return Object.assign(decode, { keys });
}

// A member the host may leave out or send as null, read as `fallback` then.
export function withDefault<T>(inner: Decoder<T>, fallback: T): Decoder<T> {
  return (v, where) => (v === null || v === undefined ? fallback : inner(v, where));
}

export const textPair: Decoder<[string, string]> = (v, where) => {
  const items = list(text)(v, where);
  const [a, b] = items;
  if (items.length !== 2 || a === undefined || b === undefined) throw new ReplyShapeError(where, 'pair');
  return [a, b];
};

// The value when it has the decoder's shape, else null: for data the page can do without (a stored
// entry, one event), which is dropped rather than failing the page.
export function decodeOrNull<T>(decode: Decoder<T>, value: unknown, where: string): T | null {
  try {
    return decode(value, where);
  } catch {
    return null;
  }
}
