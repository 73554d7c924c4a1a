import type { JsonObject, JsonValue } from '../ipc/json';
import { flag, list, nullable, num, record, text, type Decoder } from './decode';

// Records the shell's pages read. Feature records that only their own page reads travel as
// JsonObject and are narrowed by that page's helpers.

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

export const decodeModelInfo: Decoder<ModelInfo> = record<ModelInfo>({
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

export interface StorageInfo {
  path: string;
  isDefault: boolean;
  cloud: boolean;
}

export const decodeStorageInfo: Decoder<StorageInfo> = record<StorageInfo>({
  path: text,
  isDefault: flag,
  cloud: flag,
});

export interface SystemInfo {
  app_version: string;
  models_dir: string;
  execution_provider: string;
  current_model: string | null;
  db_path: string | null;
  pdf_engine_ready: boolean;
  edition: string;
  gpu_build: boolean;
  cpu_only: boolean;
}

export const decodeSystemInfo: Decoder<SystemInfo> = record<SystemInfo>({
  app_version: text,
  models_dir: text,
  execution_provider: text,
  current_model: nullable(text),
  db_path: nullable(text),
  pdf_engine_ready: flag,
  edition: text,
  gpu_build: flag,
  cpu_only: flag,
});

export interface AutoPrepareResult {
  model_id: string | null;
  db_path: string | null;
  done: string[];
  errors: string[];
}

export const decodeAutoPrepare: Decoder<AutoPrepareResult> = record<AutoPrepareResult>({
  model_id: nullable(text),
  db_path: nullable(text),
  done: list(text),
  errors: list(text),
});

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

export const decodeBenchmark: Decoder<BenchmarkResult> = record<BenchmarkResult>({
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

// The ledger folder watch, kept whole by the store; the ledger page reads its members.
export interface WatchStatus {
  running: boolean;
}

export const decodeWatchStatus: Decoder<WatchStatus & JsonObject> = record<WatchStatus>({ running: flag });

export interface AnalyzeResult {
  model_id: string;
  input_name: string;
  output_name: string;
  num_inputs: number;
  num_outputs: number;
}

export const decodeAnalyze: Decoder<AnalyzeResult> = record<AnalyzeResult>({
  model_id: text,
  input_name: text,
  output_name: text,
  num_inputs: num,
  num_outputs: num,
});

export interface PdfOpenResult {
  doc_dir: string;
  page_count: number;
  first_page: string;
}

export const decodePdfOpen: Decoder<PdfOpenResult> = record<PdfOpenResult>({
  doc_dir: text,
  page_count: num,
  first_page: text,
});

export interface AddonStatus {
  installed: boolean;
  ffmpeg_path: string | null;
  addon_dir: string;
}

export const decodeAddonStatus: Decoder<AddonStatus> = record<AddonStatus>({
  installed: flag,
  ffmpeg_path: nullable(text),
  addon_dir: text,
});

export interface ResultsSaved {
  image_path: string;
  json_path: string;
  dir: string;
}

export const decodeResultsSaved: Decoder<ResultsSaved> = record<ResultsSaved>({
  image_path: text,
  json_path: text,
  dir: text,
});

// The arguments of `register_user_model_cmd`, sent as the caller built them.
export interface RegisterModelArgs {
  modelPath: string;
  category: string;
  modelId: string | null;
  width: number | null;
  height: number | null;
  channels: number | null;
  [key: string]: JsonValue;
}

// The arguments of `save_result_to_db`, sent as the caller built them.
export interface SaveToDbArgs {
  fileName: string;
  domainType: string;
  modelId: string;
  isVerified: boolean;
  jsonContent: string;
  [key: string]: JsonValue;
}
