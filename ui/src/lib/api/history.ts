import { call } from './call';
import type { JsonObject } from '../ipc/json';
import { flag, list, nothing, nullable, num, record, text } from './decode';

// The history database of recognised documents.

export interface SaveToDbArgs {
  fileName: string;
  domainType: string;
  modelId: string;
  isVerified: boolean;
  jsonContent: string;
}

// One row of the history list: a stored result (id 0 or more) or a ledger record (negative id).
export interface HistoryRow extends JsonObject {
  id: number;
  file_name: string;
  domain_type: string;
  model_id: string;
  is_verified: boolean;
  created_at: string;
}

export const decodeHistoryRow = record<HistoryRow>({
  id: num,
  file_name: text,
  domain_type: text,
  model_id: text,
  is_verified: flag,
  created_at: text,
});

export const initDb = (dbPath: string) => call('init_db', { dbPath }, text);
// Answers the new row's id.
export const saveResultToDb = (a: SaveToDbArgs) =>
  call(
    'save_result_to_db',
    {
      fileName: a.fileName,
      domainType: a.domainType,
      modelId: a.modelId,
      isVerified: a.isVerified,
      jsonContent: a.jsonContent,
    },
    num,
  );
export const searchDocumentsDb = (keyword: string, limit: number | null = null) =>
  call('search_documents_db', { keyword, limit }, list(decodeHistoryRow));
// The row's decrypted JSON text; null when the row is gone.
export const getDocumentDb = (id: number) => call('get_document_db', { id }, nullable(text));
export const deleteDocumentDb = (id: number) => call('delete_document_db', { id }, nothing);
