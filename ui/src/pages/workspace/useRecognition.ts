import { useEffect, useState } from 'react';
import { exportCsv, processBatch, processDocument, type ProcessResult } from '../../lib/api/documents';
import { saveResultToDb } from '../../lib/api/history';
import { ledgerSave } from '../../lib/api/ledger';
import { EVIDENCE_REFUSED_TITLE, evidenceRefused, evidenceRefusedText } from '../../lib/fields/evidence';
import { saveAs } from '../../lib/api/pickers';
import { readImageAsDataUrl } from '../../lib/api/system';
import { errorText } from '../../lib/errors';
import { useLatestCall } from '../../lib/useLatestCall';
import { fieldsOf, type ExtractedFields } from '../../lib/fields/fields';
import { useApp } from '../../lib/store/AppProvider';
import type { OpenPdf } from './useWorkspaceFile';
import { allPagesNotice, csvFileName, displayName, editableFields, historyJson, ledgerRecord, resultSource, type Review } from './workspaceRules';

// The name of a record over several pages of a PDF, "{pdf}#p{n}-{m}".
const PAGE_RANGE = /#p\d+-\d+$/;

const noReview = (verifier: string): Review => ({ text: '', verified: false, verifier, memo: '' });

// The shown result of the picture on screen, what the user corrects of it, and where it is kept.
export function useRecognition() {
  const { ensureModel, dbPath, ledgerChanged, notify } = useApp();
  const [result, setResult] = useState<ProcessResult | null>(null);
  const [running, setRunning] = useState(false);
  const [selectedBox, setSelectedBox] = useState<number | null>(null);
  const [review, setReview] = useState<Review>(noReview(''));
  const [fields, setFields] = useState<ExtractedFields | null>(null);
  const [ledgerId, setLedgerId] = useState(0);
  const [flatPreview, setFlatPreview] = useState<string | null>(null);
  const flatCalls = useLatestCall();

  // A shown result brings its own fields and the flattened picture it was read from.
  const showResult = (r: ProcessResult | null) => {
    setResult(r);
    setFields(r ? editableFields(r) : null);
    setLedgerId(0);
    setSelectedBox(null);
    setReview((v) => ({ ...noReview(v.verifier), text: r?.extracted_text ?? '' }));
  };

  useEffect(() => {
    setFlatPreview(null);
    const view = result?.view_path;
    if (!view) return;
    const isLatest = flatCalls.start();
    readImageAsDataUrl(view)
      .then((url) => isLatest() && setFlatPreview(url))
      .catch(() => undefined);
    return flatCalls.drop;
  }, [result?.view_path, flatCalls]);

  const recognise = async (file: string, pdf: OpenPdf | null, keep: (path: string, r: ProcessResult) => void) => {
    if (!(await ensureModel())) return;
    showResult(null);
    setRunning(true);
    try {
      const read = await processDocument(file);
      const r = { ...read, file_name: displayName(file, pdf), file_path: resultSource(read, file, pdf) };
      showResult(r);
      if (pdf) keep(file, r);
    } catch (e) {
      notify('error', '추론 실패', errorText(e));
    } finally {
      setRunning(false);
    }
  };

  const recogniseAll = async (
    pdf: OpenPdf,
    renderAll: () => Promise<string[]>,
    current: string | null,
    replace: (results: Record<string, ProcessResult>) => void,
  ) => {
    if (!(await ensureModel())) return;
    try {
      const pages = await renderAll();
      setRunning(true);
      const results = await processBatch(pages);
      const good: Record<string, ProcessResult> = {};
      results.forEach((r, i) => {
        const page = pages[i];
        if (page !== undefined && r.result_type !== 'error') {
          const all = { ...pdf, pages };
          good[page] = { ...r, file_name: displayName(page, all), file_path: resultSource(r, page, all) };
        }
      });
      replace(good);
      if (current !== null && good[current]) showResult(good[current] ?? null);
      const notice = allPagesNotice(pages.length, Object.keys(good).length);
      notify(notice.kind, notice.title, notice.desc);
    } catch (e) {
      notify('error', '추론 실패', errorText(e));
    } finally {
      setRunning(false);
    }
  };

  // Saves the edited fields to the ledger; answers whether it worked.
  const saveLedger = async (): Promise<boolean> => {
    if (!result || !fields) return false;
    try {
      const saved = await ledgerSave(ledgerRecord(fields, ledgerId, result.file_name, review), ledgerId === 0 ? result.file_path : null);
      const id = saved.id;
      // A page that goes on the document of the page before was joined to that record: from here on
      // the editor holds the whole document, so a later save keeps every page of it.
      const joined = ledgerId === 0 && PAGE_RANGE.test(saved.file_name) && !PAGE_RANGE.test(result.file_name);
      if (joined) setFields(fieldsOf(saved));
      else if (saved.evidence_path) setFields((f) => (f ? { ...f, evidence_path: saved.evidence_path } : f));
      notify(
        'success',
        joined ? `장부 #${id} 에 이어 저장됨` : ledgerId === 0 ? `장부 #${id} 에 저장됨` : `장부 #${id} 수정됨`,
        joined
          ? `앞 쪽과 한 문서라 ${saved.file_name} 로 합쳤습니다. 편집 칸이 문서 전체를 보여 줍니다.`
          : review.verified
            ? '검증 완료 상태로 저장했습니다.'
            : '미검증 상태입니다. 검증 완료를 누른 뒤 다시 저장할 수 있습니다.',
      );
      const refused = ledgerId === 0 ? evidenceRefused(saved) : null;
      if (refused !== null) notify('error', EVIDENCE_REFUSED_TITLE, evidenceRefusedText(refused));
      setLedgerId(id);
      ledgerChanged();
      return true;
    } catch (e) {
      notify('error', '장부 저장 실패', errorText(e));
      return false;
    }
  };

  // The human check's save: the ledger first when there are fields (a failure there stops it), then
  // the history database.
  const saveHistory = async () => {
    if (!result) return;
    if (fields && !(await saveLedger())) return;
    try {
      const id = await saveResultToDb({
        fileName: result.file_name,
        domainType: result.result_type,
        modelId: result.model_id,
        isVerified: review.verified,
        jsonContent: historyJson(result, review),
      });
      if (!fields) notify('success', '처리 이력에 저장', `#${id} · AES-256-GCM 암호화`);
    } catch (e) {
      notify('error', 'DB 저장 실패', errorText(e));
    }
  };

  const saveCsv = async () => {
    if (!result) return;
    const out = await saveAs(csvFileName(result.file_name), 'CSV', 'csv').catch(() => null);
    if (!out) return;
    try {
      notify('success', '내보내기 완료', await exportCsv([{ ...result, extracted_text: review.text }], out));
    } catch (e) {
      notify('error', '내보내기 실패', errorText(e));
    }
  };

  const editReview = (patch: Partial<Review>) =>
    setReview((v) => ({ ...v, ...patch, verified: patch.text !== undefined ? false : (patch.verified ?? v.verified) }));

  return {
    result,
    showResult,
    running,
    selectedBox,
    setSelectedBox,
    review,
    editReview,
    fields,
    setFields,
    ledgerId,
    flatPreview,
    dbOpen: dbPath !== null,
    recognise,
    recogniseAll,
    saveLedger,
    saveHistory,
    saveCsv,
  };
}
