import { call } from './call';
import { flag, list, nothing, nullable, num, record, text } from './decode';

// Model cards: the list, loading, user models, the speed measurement and the start-up preparation.

export type ModelCategory = 'ocr' | 'object_detection' | 'classification' | 'segmentation' | 'embedding';

export interface ModelInfo {
  model_id: string;
  name: string;
  category: string;
  description: string;
  input_width: number;
  input_height: number;
  input_channels: number;
  files_ready: boolean;
  missing_files: string[];
  file: string;
  file_size_bytes: number;
}

export const decodeModelInfo = record<ModelInfo>({
  model_id: text,
  name: text,
  category: text,
  description: text,
  input_width: num,
  input_height: num,
  input_channels: num,
  files_ready: flag,
  missing_files: list(text),
  file: text,
  file_size_bytes: num,
});

export interface AnalyzeResult {
  model_id: string;
  input_name: string;
  output_name: string;
  num_inputs: number;
  num_outputs: number;
}

export const decodeAnalyze = record<AnalyzeResult>({
  model_id: text,
  input_name: text,
  output_name: text,
  num_inputs: num,
  num_outputs: num,
});

export interface RegisterModelArgs {
  modelPath: string;
  category: string;
  modelId: string | null;
  width: number | null;
  height: number | null;
  channels: number | null;
}

export interface BenchmarkRow {
  device: string;
  provider: string;
  a_ms: number;
  b_ms: number | null;
  throughput: number;
  error: string | null;
}

export interface BenchmarkResult {
  kind: string;
  col_a: string;
  col_b: string;
  col_c: string;
  cpu: string;
  cores: number;
  memory_gb: number;
  runs: number;
  rows: BenchmarkRow[];
  verdict: string;
}

export const decodeBenchmark = record<BenchmarkResult>({
  kind: text,
  col_a: text,
  col_b: text,
  col_c: text,
  cpu: text,
  cores: num,
  memory_gb: num,
  runs: num,
  rows: list(
    record<BenchmarkRow>({
      device: text,
      provider: text,
      a_ms: num,
      b_ms: nullable(num),
      throughput: num,
      error: nullable(text),
    }),
  ),
  verdict: text,
});

export interface AutoPrepareResult {
  model_id: string | null;
  db_path: string | null;
  done: string[];
  errors: string[];
}

export const decodeAutoPrepare = record<AutoPrepareResult>({
  model_id: nullable(text),
  db_path: nullable(text),
  done: list(text),
  errors: list(text),
});

export const listModels = () => call('list_models', {}, list(decodeModelInfo));
export const refreshModels = () => call('refresh_models', {}, list(decodeModelInfo));
export const loadModel = (modelId: string) => call('load_model', { modelId }, decodeModelInfo);
export const unloadModel = () => call('unload_model', {}, nothing);
export const analyzeModel = (modelPath: string) => call('analyze_model', { modelPath }, decodeAnalyze);
export const registerUserModelCmd = (a: RegisterModelArgs) =>
  call(
    'register_user_model_cmd',
    {
      modelPath: a.modelPath,
      category: a.category,
      modelId: a.modelId,
      width: a.width,
      height: a.height,
      channels: a.channels,
    },
    decodeModelInfo,
  );
// Left out, the back end's own number of runs.
export const runBenchmark = (runs: number | null = null) => call('run_benchmark', { runs }, decodeBenchmark);
export const autoPrepare = () => call('auto_prepare', {}, decodeAutoPrepare);
