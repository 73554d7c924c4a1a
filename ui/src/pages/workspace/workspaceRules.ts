import type { ProcessResult } from '../../lib/api/documents';
import type { JsonObject } from '../../lib/ipc/json';
import { emptyFields, type ExtractedFields } from '../../lib/fields/fields';
import { baseName, pageLabel, stripExtension } from '../../lib/paths';

// The workspace page's rules, apart from React.

export const PICTURE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'bmp'];

// The text after the last ".", in lower case.
export function extensionOf(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

export type FileKind = 'pdf' | 'picture' | 'other';

export function fileKind(path: string): FileKind {
  const ext = extensionOf(path);
  if (ext === 'pdf') return 'pdf';
  return PICTURE_EXTENSIONS.includes(ext) ? 'picture' : 'other';
}

export const unsupportedText = (path: string) => `${extensionOf(path).toUpperCase()} — PNG/JPG/WEBP/BMP/PDF 만 가능합니다.`;

// A page of an open PDF is named "{pdf}#p{n}"; any other picture by its file name.
export function displayName(picture: string, pdf: { source: string; pages: string[] } | null): string {
  const index = pdf ? pdf.pages.indexOf(picture) : -1;
  return pdf && index >= 0 ? pageLabel(pdf.source, index) : baseName(picture);
}

// A page of an open PDF as the ledger keys its documents, "{pdf}#p{n}" (as the batch and the
// folder watch name it), so a page read here is the same document as that page read elsewhere; the
// result's own path for any other picture.
export function resultSource(r: ProcessResult, picture: string, pdf: { source: string; pages: string[] } | null): string {
  const index = pdf ? pdf.pages.indexOf(picture) : -1;
  return pdf && index >= 0 ? `${pdf.source}#p${index + 1}` : r.file_path;
}

export const OCR_BOX_COLOUR = '#38bdf8';

// The notice after "전체 페이지 추론": kind, title and text.
export function allPagesNotice(total: number, succeeded: number): { kind: 'success' | 'info'; title: string; desc: string } {
  const failed = total - succeeded;
  return {
    kind: failed > 0 ? 'info' : 'success',
    title: `전체 ${total}페이지 중 ${succeeded}페이지 추론 완료`,
    desc: failed > 0 ? `${failed}페이지 실패` : '페이지 번호를 눌러 결과를 확인하세요.',
  };
}

// A confidence's colour: green from 0.9, amber from 0.7, else red.
export function confidenceTone(c: number): string {
  if (c >= 0.9) return 'text-emerald-400';
  if (c >= 0.7) return 'text-amber-400';
  return 'text-red-400';
}

export const percent = (c: number, digits: number) => `${(c * 100).toFixed(digits)}%`;

// The result's fields as the editor takes them: keys the back end left out take their empty value.
export const editableFields = (result: ProcessResult): ExtractedFields | null =>
  result.fields ? ({ ...emptyFields(), ...result.fields } as ExtractedFields) : null;

export interface Review {
  text: string;
  verified: boolean;
  verifier: string;
  memo: string;
}

// The record ledger_save takes: the edited fields with the ledger's own keys.
export function ledgerRecord(fields: ExtractedFields, ledgerId: number, name: string, review: Review): JsonObject {
  return {
    ...fields,
    id: ledgerId,
    file_name: name,
    memo: review.memo,
    is_verified: review.verified,
    created_at: '',
    updated_at: '',
  };
}

// The JSON kept in the history database: the result with the human review.
export function historyJson(result: ProcessResult, review: Review): string {
  return JSON.stringify({
    ...result,
    human_verified_text: review.text,
    is_verified: review.verified,
    verifier: review.verifier,
    verification_notes: review.memo,
  });
}

export const csvFileName = (name: string) => `result_${stripExtension(name)}.csv`;

// Detections of one label, most first.
export function labelCounts(result: ProcessResult): { label: string; classId: number; count: number }[] {
  const counts = new Map<string, { label: string; classId: number; count: number }>();
  for (const d of result.detections ?? []) {
    const entry = counts.get(d.label) ?? { label: d.label, classId: d.class_id, count: 0 };
    entry.count += 1;
    counts.set(d.label, entry);
  }
  return [...counts.values()].sort((a, b) => b.count - a.count);
}
