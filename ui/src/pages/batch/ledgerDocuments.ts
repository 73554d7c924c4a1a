import type { ProcessResult } from '../../lib/api/documents';
import { emptyFields, type ExtractedFields } from '../../lib/fields/fields';
import type { JsonObject } from '../../lib/ipc/json';
import { baseName } from '../../lib/paths';

// The documents a finished job enters in the ledger, by the rules the folder watch and the phone
// follow on the back end: one per picture and one per PDF page, except that a page continues the
// document before it when that document has no printed total yet and the page has no header of its
// own (no vendor, business number or date, no document kind other than the one so far) but goes
// on with item lines. A page
// with its own total or header is always its own document, so a PDF of one receipt per page is
// never merged. In a PDF of several pages a total made up from a page's item lines is dropped: it
// is printed nowhere.

// The parser's first warning when it made the total up.
const MADE_UP_TOTAL = '합계 표시를 찾지 못해 다른 금액으로 계산했습니다.';
const NO_KIND = '기타';

export interface LedgerDocument {
  fields: ExtractedFields;
  fileName: string;
  source: string; // the file, or "{pdf}#p{n}" of the document's first page
}

interface Page {
  pdf: string;
  page: number;
}

function pageOf(r: ProcessResult): Page | null {
  const m = /^(.*\.pdf)#p(\d+)$/i.exec(r.file_path);
  return m?.[1] !== undefined && m[2] !== undefined ? { pdf: m[1], page: Number(m[2]) } : null;
}

const totalFromItems = (f: ExtractedFields) =>
  f.total_amount !== null && !(f.supply_amount !== null && f.vat_amount !== null) && f.warnings.includes(MADE_UP_TOTAL);

const hasHeader = (f: ExtractedFields, kindSoFar: string) =>
  f.vendor !== '' || f.biz_no !== '' || f.doc_date !== '' || (f.doc_type !== '' && f.doc_type !== NO_KIND && f.doc_type !== kindSoFar);

const TEXTS_TAKEN_ON = ['payment_method', 'approval_no', 'buyer_name', 'buyer_biz_no', 'card_company', 'card_no', 'card_approval', 'installment', 'quality'] as const;

// `next` read as the continuation of `doc`: its items after the others, its printed amounts as the
// document's when it closes it, and the texts the document still lacks.
function appendPage(doc: ExtractedFields, next: ExtractedFields): ExtractedFields {
  const out: ExtractedFields = { ...doc, items: [...doc.items, ...next.items] };
  if (next.total_amount !== null) {
    out.total_amount = next.total_amount;
    out.supply_amount = next.supply_amount ?? out.supply_amount;
    out.vat_amount = next.vat_amount ?? out.vat_amount;
  } else {
    out.supply_amount = out.supply_amount ?? next.supply_amount;
    out.vat_amount = out.vat_amount ?? next.vat_amount;
  }
  out.low_confidence = [...new Set([...doc.low_confidence, ...next.low_confidence])];
  for (const key of TEXTS_TAKEN_ON) if (out[key] === '') out[key] = next[key];
  return out;
}

export function ledgerDocuments(results: ProcessResult[]): LedgerDocument[] {
  const docs: (LedgerDocument & { at: Page | null; last: number })[] = [];
  const withFields = results.filter((r) => r.result_type !== 'error' && r.fields !== null);
  const pagesOf = new Map<string, number>();
  for (const r of withFields) {
    const at = pageOf(r);
    if (at) pagesOf.set(at.pdf, (pagesOf.get(at.pdf) ?? 0) + 1);
  }
  for (const r of withFields) {
    let fields: ExtractedFields = { ...emptyFields(), ...r.fields } as ExtractedFields;
    const at = pageOf(r);
    const severalPages = at !== null && (pagesOf.get(at.pdf) ?? 0) > 1;
    if (severalPages && totalFromItems(fields)) {
      fields = { ...fields, total_amount: null, low_confidence: fields.low_confidence.filter((k) => k !== 'total_amount') };
    }
    const open = docs.at(-1);
    if (
      severalPages &&
      open?.at?.pdf === at.pdf &&
      open.last + 1 === at.page &&
      open.fields.total_amount === null &&
      fields.items.length > 0 &&
      !hasHeader(fields, open.fields.doc_type)
    ) {
      open.fields = appendPage(open.fields, fields);
      open.last = at.page;
      open.fileName = `${baseName(at.pdf)} · ${open.at.page}-${at.page}쪽`;
      continue;
    }
    docs.push({ fields, fileName: r.file_name, source: r.file_path, at, last: at?.page ?? 0 });
  }
  return docs.map(({ fields, fileName, source }) => ({ fields, fileName, source }));
}

// The record ledger_save takes for a document.
export function ledgerRecordOfDocument(doc: LedgerDocument): JsonObject {
  return { ...doc.fields, id: 0, file_name: doc.fileName, is_verified: false, memo: '', created_at: '', updated_at: '' };
}
