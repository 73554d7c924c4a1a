import type { ModelInfo } from '../lib/api/models';

export function model(id: string, overrides: Partial<ModelInfo> = {}): ModelInfo {
  return {
    model_id: id,
    name: `${id} 모델`,
    category: 'object_detection',
    description: `${id} 설명`,
    input_width: 640,
    input_height: 640,
    input_channels: 3,
    files_ready: true,
    missing_files: [],
    file: `${id}.onnx`,
    file_size_bytes: 36_000_000,
    ...overrides,
  };
}

// A promise the test settles when it wants the reply to arrive.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
