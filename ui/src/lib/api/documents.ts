import type { JsonObject } from '../ipc/json';
import { call } from './call';
import { list, object, text } from './decode';

// Recognition of documents with the loaded model, and the export of its results.

export const processDocument = (filePath: string) => call('process_document', { filePath }, object);
export const processBatch = (filePaths: string[]) => call('process_batch', { filePaths }, list(object));
// Both answer the path written.
export const exportCsv = (results: JsonObject[], outputPath: string) =>
  call('export_csv', { results, outputPath }, text);
export const exportJsonl = (results: JsonObject[], outputPath: string) =>
  call('export_jsonl', { results, outputPath }, text);
