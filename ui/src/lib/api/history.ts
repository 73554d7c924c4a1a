import { call } from './call';
import { list, nothing, num, object, text } from './decode';

// The history database of recognised documents.

export interface SaveToDbArgs {
  fileName: string;
  domainType: string;
  modelId: string;
  isVerified: boolean;
  jsonContent: string;
}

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
  call('search_documents_db', { keyword, limit }, list(object));
export const getDocumentDb = (id: number) => call('get_document_db', { id }, text);
export const deleteDocumentDb = (id: number) => call('delete_document_db', { id }, nothing);
