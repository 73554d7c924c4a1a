import type { ExtractedFields } from './fields';

// Why the evidence copy of a record just entered was refused (the ledger's "증빙 보관 실패: …"), or
// null when the original was kept or none was asked for.
export function evidenceRefused(saved: Pick<ExtractedFields, 'evidence_path' | 'warnings'>): string | null {
  if (saved.evidence_path !== '') return null;
  const note = (saved.warnings ?? []).find((w) => w.startsWith('증빙 보관 실패: '));
  return note === undefined ? null : note.slice('증빙 보관 실패: '.length);
}
export const EVIDENCE_REFUSED_TITLE = '원본을 보관하지 못했습니다';
export const evidenceRefusedText = (reason: string) => `장부에는 저장했지만 원본 파일의 사본은 증빙 폴더에 남지 않았습니다: ${reason}`;
