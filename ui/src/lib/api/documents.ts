import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { list, nullable, num, object, record, text } from './decode';

// Recognition of documents with the loaded model, and the export of its results.

// Boxes are fractions 0..1 of the picture, origin top-left.
export interface OcrLine extends JsonObject {
  text: string;
  confidence: number;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

export interface DetectionBox extends JsonObject {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  class_id: number;
  label: string;
  confidence: number;
}

export interface ClassPrediction extends JsonObject {
  class_id: number;
  label: string;
  confidence: number;
}

export const decodeOcrLine = record<OcrLine>({ text, confidence: num, x1: num, y1: num, x2: num, y2: num });
export const decodeDetectionBox = record<DetectionBox>({
  x1: num,
  y1: num,
  x2: num,
  y2: num,
  class_id: num,
  label: text,
  confidence: num,
});
export const decodeClassPrediction = record<ClassPrediction>({ class_id: num, label: text, confidence: num });

// One recognised file; `result_type` "error" holds the failure in `error`. `fields` are the
// document fields read from an OCR result (the fields editor's record).
export interface ProcessResult extends JsonObject {
  result_type: string;
  model_id: string;
  file_name: string;
  file_path: string;
  image_width: number;
  image_height: number;
  processing_time_ms: number;
  extracted_text: string | null;
  ocr_confidence: number | null;
  ocr_lines: OcrLine[] | null;
  predictions: ClassPrediction[] | null;
  detections: DetectionBox[] | null;
  fields: JsonObject | null;
  text_source: string | null;
  view_path: string | null;
  error: string | null;
}

export const decodeProcessResult = record<ProcessResult>({
  result_type: text,
  model_id: text,
  file_name: text,
  file_path: text,
  image_width: num,
  image_height: num,
  processing_time_ms: num,
  extracted_text: nullable(text),
  ocr_confidence: nullable(num),
  ocr_lines: nullable(list(decodeOcrLine)),
  predictions: nullable(list(decodeClassPrediction)),
  detections: nullable(list(decodeDetectionBox)),
  fields: nullable(object),
  text_source: nullable(text),
  view_path: nullable(text),
  error: nullable(text),
});

export const processDocument = (filePath: string) => call('process_document', { filePath }, decodeProcessResult);
export const processBatch = (filePaths: string[]) => call('process_batch', { filePaths }, list(decodeProcessResult));
// Both answer the path written.
export const exportCsv = (results: JsonObject[], outputPath: string) =>
  call('export_csv', { results, outputPath }, text);
export const exportJsonl = (results: JsonObject[], outputPath: string) =>
  call('export_jsonl', { results, outputPath }, text);
