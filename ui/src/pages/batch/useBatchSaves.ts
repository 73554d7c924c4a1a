import { useMemo } from 'react';
import { exportCsv, exportJsonl, type ProcessResult } from '../../lib/api/documents';
import { saveResultToDb } from '../../lib/api/history';
import { ledgerSave } from '../../lib/api/ledger';
import { EVIDENCE_REFUSED_TITLE, evidenceRefused, evidenceRefusedText } from '../../lib/fields/evidence';
import { saveAs } from '../../lib/api/pickers';
import { errorText } from '../../lib/errors';
import { useApp } from '../../lib/store/AppProvider';
import { exportName, isLedgerDuplicate, ledgerDuplicateOf, ledgerRecordOfResult, ledgerResults, ledgerSavedNotice, successful } from './batchRules';

// Where a finished job's results go: JSONL (successful ones), CSV (all), the ledger and the history
// database, one result after another.
export function useBatchSaves(results: ProcessResult[]) {
  const { notify, ledgerChanged } = useApp();

  const exportAs = async (kind: 'jsonl' | 'csv') => {
    const path = await saveAs(exportName(Date.now(), kind), kind.toUpperCase(), kind).catch(() => null);
    if (!path) return;
    try {
      const reply = kind === 'jsonl' ? await exportJsonl(successful(results), path) : await exportCsv(results, path);
      notify('success', '내보내기 완료', reply);
    } catch (e) {
      notify('error', '내보내기 실패', errorText(e));
    }
  };

  const documents = useMemo(() => ledgerResults(results), [results]);

  // A PDF page goes as "{pdf}#p{n}": the back end files the PDF once, knows the page, and goes on
  // with the record of the page before when the page continues its document. Documents are counted
  // by the records they went into.
  const saveLedger = async () => {
    const saved = new Set<number>();
    const skipped = new Set<string>();
    let refused: string | null = null;
    for (const r of documents) {
      try {
        const record = await ledgerSave(ledgerRecordOfResult(r), r.file_path);
        saved.add(record.id);
        refused ??= evidenceRefused(record);
      } catch (e) {
        const text = errorText(e);
        if (!isLedgerDuplicate(text)) {
          notify('error', '장부 저장 실패', text);
          return;
        }
        skipped.add(ledgerDuplicateOf(text));
      }
    }
    const notice = ledgerSavedNotice(saved.size, skipped.size);
    notify('success', notice.title, notice.desc);
    if (refused !== null) notify('error', EVIDENCE_REFUSED_TITLE, evidenceRefusedText(refused));
    ledgerChanged();
  };

  const saveDb = async () => {
    const good = successful(results);
    try {
      for (const r of good) {
        await saveResultToDb({
          fileName: r.file_name,
          domainType: r.result_type,
          modelId: r.model_id,
          isVerified: false,
          jsonContent: JSON.stringify(r),
        });
      }
    } catch (e) {
      notify('error', 'DB 저장 실패', errorText(e));
      return;
    }
    notify('success', `${good.length}건 DB 저장 완료`);
  };

  return { exportAs, saveLedger, saveDb, canSaveLedger: documents.length > 0 };
}
