import { useRef, useState } from 'react';
import type { ProcessResult } from '../../lib/api/documents';
import { pdfOpen, pdfRenderPage } from '../../lib/api/pdf';
import { readImageAsDataUrl } from '../../lib/api/system';
import { errorText } from '../../lib/errors';
import { useFileDrop } from '../../lib/events/dragDrop';
import { baseName } from '../../lib/paths';
import { withPdfPassword } from '../../lib/store/pdfPassword';
import { useApp } from '../../lib/store/AppProvider';
import { fileKind, unsupportedText } from './workspaceRules';

export interface OpenPdf {
  source: string;
  docDir: string;
  pages: string[];  // a page picture per page; '' while not rendered
}

// The picture on screen: a picture file or a page of an open PDF, with the results kept per page.
// `onShown` hears of every picture shown, with the result kept for it (a PDF page's).
export function useWorkspaceFile(onShown: (path: string, kept: ProcessResult | null) => void) {
  const { notify } = useApp();
  const [file, setFile] = useState<string | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const [pdf, setPdf] = useState<OpenPdf | null>(null);
  const [pageResults, setPageResults] = useState<Record<string, ProcessResult>>({});
  const [busy, setBusy] = useState<string | null>(null);
  const resultsNow = useRef(pageResults);
  resultsNow.current = pageResults;

  const show = async (path: string, kept: Record<string, ProcessResult> = resultsNow.current) => {
    try {
      const url = await readImageAsDataUrl(path);
      setPreview(url);
      setFile(path);
      onShown(path, kept[path] ?? null);
    } catch {
      notify('error', '이미지를 열 수 없습니다');
    }
  };

  const open = async (path: string) => {
    const kind = fileKind(path);
    if (kind === 'other') {
      notify('error', '지원하지 않는 형식', unsupportedText(path));
      return;
    }
    if (kind === 'picture') {
      setPdf(null);
      setPageResults({});
      await show(path, {});
      return;
    }
    setBusy(`${baseName(path)} 여는 중…`);
    try {
      const opened = await withPdfPassword(path, () => pdfOpen(path));
      const pages = Array.from({ length: opened.page_count }, (_, i) => (i === 0 ? opened.first_page : ''));
      setPageResults({});
      setPdf({ source: path, docDir: opened.doc_dir, pages });
      await show(opened.first_page, {});
      if (opened.page_count > 1) {
        notify('info', `PDF ${opened.page_count}쪽`, '쪽 번호를 누르거나 "전체 페이지 추론"을 쓰세요.');
      }
    } catch (e) {
      notify('error', 'PDF 를 열 수 없습니다', errorText(e));
    } finally {
      setBusy(null);
    }
  };

  // Renders the page when it is not yet; answers its picture path.
  const renderPage = async (current: OpenPdf, index: number): Promise<string> => {
    const known = current.pages[index];
    if (known) return known;
    const path = await pdfRenderPage(current.docDir, index);
    setPdf((p) => (p && p.docDir === current.docDir ? { ...p, pages: p.pages.map((q, i) => (i === index ? path : q)) } : p));
    current.pages[index] = path;
    return path;
  };

  const showPage = async (index: number) => {
    if (!pdf) return;
    if (pdf.pages[index]) {
      await show(pdf.pages[index] ?? '');
      return;
    }
    setBusy(`${index + 1}쪽 여는 중…`);
    try {
      await show(await renderPage({ ...pdf, pages: [...pdf.pages] }, index));
    } catch {
      notify('error', `${index + 1}쪽을 열 수 없습니다`);
    } finally {
      setBusy(null);
    }
  };

  // Every page rendered, in order, with the busy text; answers the page pictures.
  const renderAll = async (): Promise<string[]> => {
    if (!pdf) return [];
    const current = { ...pdf, pages: [...pdf.pages] };
    try {
      for (let i = 0; i < current.pages.length; i++) {
        setBusy(`쪽 준비 중… ${i + 1} / ${current.pages.length}`);
        await renderPage(current, i);
      }
    } finally {
      setBusy(null);
    }
    return current.pages;
  };

  const dragging = useFileDrop((paths) => {
    const first = paths[0];
    if (first) void open(first);
  });

  const reset = () => {
    setFile(null);
    setPreview(null);
    setPdf(null);
    setPageResults({});
  };

  return { file, preview, pdf, pageResults, setPageResults, busy, dragging, open, showPage, renderAll, reset };
}
