import { useState } from 'react';
import {
  cardsExportVcf,
  einvoiceImport,
  ledgerExportHtml,
  ledgerExportXlsx,
  ledgerImportXlsx,
  ledgerPublish,
} from '../../lib/api/ledger';
import { pickEinvoices, pickFolder, pickXlsx, saveAs } from '../../lib/api/pickers';
import { errorText } from '../../lib/errors';
import { openWritten } from '../../lib/openWritten';
import { useApp } from '../../lib/store/AppProvider';
import { einvoiceNotice, workbookDefaultName, workbookImportBody } from './ledgerRules';

export const PUBLISH_FOLDER_TITLE = 'Excel · HTML 을 자동으로 갱신할 폴더';

// The header's exports and imports and the publish folder. Busy covers the two exports and the two
// imports, so none of them starts while another runs.
export function useLedgerTransfers(closeEditor: () => void) {
  const { notify, ledgerChanged, setPublishDir } = useApp();
  const [busy, setBusy] = useState(false);

  const whileBusy = async (work: () => Promise<void>, failTitle: string) => {
    setBusy(true);
    try {
      await work();
    } catch (e) {
      notify('error', failTitle, errorText(e));
    } finally {
      setBusy(false);
    }
  };

  // The export's own title reports only the writing; showing the file afterwards is a separate matter.
  const exportThenOpen = async (path: string, write: () => Promise<string>, done: string, failTitle: string) => {
    let written = false;
    await whileBusy(async () => {
      notify('success', done, await write());
      written = true;
    }, failTitle);
    if (written) await openWritten(path, notify);
  };

  const exportXlsx = async () => {
    const path = await saveAs(workbookDefaultName(new Date()), 'Excel', 'xlsx');
    if (!path) return;
    await exportThenOpen(path, () => ledgerExportXlsx(path), 'Excel 내보내기 완료', 'Excel 내보내기 실패');
  };

  const exportHtml = async () => {
    const path = await saveAs('장부.html', 'HTML', 'html');
    if (!path) return;
    await exportThenOpen(path, () => ledgerExportHtml(path), 'HTML 대시보드 생성 완료', 'HTML 생성 실패');
  };

  const importEinvoices = async () => {
    const paths = await pickEinvoices();
    if (paths.length === 0) return;
    await whileBusy(async () => {
      const n = einvoiceNotice(await einvoiceImport(paths));
      notify(n.kind, n.title, n.body);
      closeEditor();
      ledgerChanged();
    }, '세금계산서 가져오기 실패');
  };

  const importXlsx = async () => {
    const path = await pickXlsx();
    if (!path) return;
    await whileBusy(async () => {
      notify('success', 'Excel 가져오기 완료', workbookImportBody(await ledgerImportXlsx(path)));
      closeEditor();
      ledgerChanged();
    }, 'Excel 가져오기 실패');
  };

  const exportCards = async () => {
    const path = await saveAs('명함_연락처.vcf', '연락처(vCard)', 'vcf');
    if (!path) return;
    try {
      notify('success', '연락처 파일 저장', await cardsExportVcf(path));
    } catch (e) {
      notify('error', '연락처 내보내기 실패', errorText(e));
    }
  };

  const choosePublishDir = async () => {
    const dir = await pickFolder(PUBLISH_FOLDER_TITLE);
    if (!dir) return;
    try {
      await ledgerPublish(dir);
    } catch (e) {
      notify('error', '자동 갱신 설정 실패', errorText(e));
      return;
    }
    setPublishDir(dir);
    notify('success', '자동 갱신 켜짐', `장부가 바뀔 때마다 ${dir} 의 장부.xlsx · 장부.html 을 다시 만듭니다.`);
  };

  return { busy, exportXlsx, exportHtml, importEinvoices, importXlsx, exportCards, choosePublishDir };
}
