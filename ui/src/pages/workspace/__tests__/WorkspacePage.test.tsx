import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastStack } from '../../../components/ToastStack';
import type { ProcessResult } from '../../../lib/api/documents';
import { editionTable, pickEdition } from '../../../lib/edition';
import { DRAG_DROP_EVENT } from '../../../lib/events/dragDrop';
import { emptyFields } from '../../../lib/fields/fields';
import { AppProvider, useApp } from '../../../lib/store/AppProvider';
import { setPasswordReceiver } from '../../../lib/store/pdfPassword';
import { api, resetApi } from '../../../test/fakeApiModule';
import { emit } from '../../../test/fakeEventsModule';
import { model } from '../../../test/models';
import { ledgerRecord } from '../../../test/ledger';
import { detection } from '../../../test/results';
import { WorkspacePage } from '../WorkspacePage';

const { fakeApiModule } = await vi.hoisted(() => import('../../../test/fakeApiModule'));
vi.mock('../../../lib/api/documents', fakeApiModule);
vi.mock('../../../lib/api/pdf', fakeApiModule);
vi.mock('../../../lib/api/system', fakeApiModule);
vi.mock('../../../lib/api/models', fakeApiModule);
vi.mock('../../../lib/api/history', fakeApiModule);
vi.mock('../../../lib/api/ledger', fakeApiModule);
vi.mock('../../../lib/api/results', fakeApiModule);
vi.mock('../../../lib/events/listen', () => import('../../../test/fakeEventsModule'));
vi.mock('../../../lib/api/pickers', () => ({ pickImage: vi.fn(), saveAs: vi.fn(), openDb: vi.fn(), newDb: vi.fn() }));

const ocr = (over: Partial<ProcessResult> = {}): ProcessResult =>
  detection({
    result_type: 'ocr',
    model_id: 'ocr_korean',
    detections: null,
    extracted_text: '가게\n합계 11,000',
    ocr_confidence: 0.93,
    ocr_lines: [
      { text: '가게', confidence: 0.95, x1: 0.1, y1: 0.1, x2: 0.5, y2: 0.2 },
      { text: '합계 11,000', confidence: 0.65, x1: 0.1, y1: 0.3, x2: 0.6, y2: 0.4 },
    ],
    fields: { ...emptyFields(), doc_type: '영수증', vendor: '가게', total_amount: 11000 },
    ...over,
  });

function Toasts() {
  const { toasts, dismiss } = useApp();
  return <ToastStack toasts={toasts} onDismiss={dismiss} />;
}

async function renderPage(dbPath: string | null = '/d/velmora.db') {
  api.refreshModels.mockResolvedValue([model('ocr_korean', { category: 'ocr', name: '한국어 OCR' })]);
  api.autoPrepare.mockResolvedValue({ model_id: 'ocr_korean', db_path: dbPath, done: [], errors: [] });
  render(
    <AppProvider edition={pickEdition(editionTable, 'doc')}>
      <WorkspacePage />
      <Toasts />
    </AppProvider>,
  );
  await act(async () => undefined);
}

const toastTexts = () => screen.queryAllByRole('status').map((t) => t.textContent ?? '');
const flush = () => act(async () => undefined);
async function drop(path: string) {
  await act(async () => emit(DRAG_DROP_EVENT, { type: 'drop', paths: [path], position: null, folders: [] }));
  await flush();
}

beforeEach(() => {
  resetApi();
  api.watchStatus.mockResolvedValue(null);
  api.readImageAsDataUrl.mockResolvedValue('data:image/png;base64,AA');
  api.pdfRenderPage.mockImplementation((_: string, i: number) => Promise.resolve(`/tmp/doc/p${i + 1}.png`));
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('workspace page', () => {
  it('opens a JPG named in capitals and refuses a GIF', async () => {
    await renderPage();
    await drop('/p/SCAN.JPG');
    expect(api.readImageAsDataUrl).toHaveBeenCalledWith('/p/SCAN.JPG');
    expect(screen.getByText('SCAN.JPG')).toBeInTheDocument();
    await drop('/p/a.gif');
    expect(toastTexts()).toContain('지원하지 않는 형식GIF — PNG/JPG/WEBP/BMP/PDF 만 가능합니다.');
  });

  it('shows no page buttons and no notice for a one-page PDF', async () => {
    api.pdfOpen.mockResolvedValue({ doc_dir: '/tmp/doc', page_count: 1, first_page: '/tmp/doc/p1.png' });
    await renderPage();
    await drop('/d/one.pdf');
    expect(screen.getByText('one.pdf#p1')).toBeInTheDocument();
    expect(screen.queryByRole('group', { name: '쪽' })).toBeNull();
    expect(toastTexts()).toStrictEqual([]);
  });

  it('asks for a PDF password until it is right, and keeps the error when the prompt is cancelled', async () => {
    const locked = new Error('[PDF_PASSWORD]암호가 걸린 PDF 입니다');
    api.pdfOpen
      .mockRejectedValueOnce(locked)
      .mockRejectedValueOnce(locked)
      .mockResolvedValueOnce({ doc_dir: '/tmp/doc', page_count: 2, first_page: '/tmp/doc/p1.png' });
    api.pdfSetPassword.mockResolvedValue(null);
    const asked: boolean[] = [];
    const answers = ['wrong', 'right'];
    const unmount = setPasswordReceiver((r) => {
      asked.push(r.retry);
      r.resolve(answers.shift() ?? null);
    });
    await renderPage();
    await drop('/d/locked.pdf');
    expect(asked).toStrictEqual([false, true]);
    expect(api.pdfSetPassword.mock.calls).toStrictEqual([
      ['/d/locked.pdf', 'wrong'],
      ['/d/locked.pdf', 'right'],
    ]);
    expect(toastTexts()).toContain('PDF 2쪽쪽 번호를 누르거나 "전체 페이지 추론"을 쓰세요.');

    api.pdfOpen.mockRejectedValueOnce(locked);
    await drop('/d/other.pdf');
    expect(toastTexts()).toContain('PDF 를 열 수 없습니다암호가 걸린 PDF 입니다');
    unmount();
  });

  it('reads all pages, keeps the good ones and marks them', async () => {
    api.pdfOpen.mockResolvedValue({ doc_dir: '/tmp/doc', page_count: 5, first_page: '/tmp/doc/p1.png' });
    api.processBatch.mockImplementation((paths: string[]) =>
      Promise.resolve(paths.map((p, i) => (i === 1 || i === 3 ? detection({ result_type: 'error', error: 'x' }) : ocr({ file_path: p })))),
    );
    await renderPage();
    await drop('/d/five.pdf');
    expect(screen.getAllByTitle('아직 열지 않은 쪽')).toHaveLength(4);
    fireEvent.click(screen.getByRole('button', { name: '전체 페이지 추론' }));
    await flush();
    expect(api.processBatch).toHaveBeenCalledWith(['/tmp/doc/p1.png', '/tmp/doc/p2.png', '/tmp/doc/p3.png', '/tmp/doc/p4.png', '/tmp/doc/p5.png']);
    expect(toastTexts()).toContain('전체 5페이지 중 3페이지 추론 완료2페이지 실패');
    expect(screen.getAllByTitle('추론 완료')).toHaveLength(3);
    // The first page's result is shown under its display name.
    expect(screen.getByText('텍스트 인식 결과')).toBeInTheDocument();
    expect(screen.getByText('five.pdf#p1')).toBeInTheDocument();
    // The ledger knows the page as the batch and the folder watch name it, not by its rendering.
    api.ledgerSave.mockResolvedValueOnce(ledgerRecord(1));
    fireEvent.click(screen.getAllByRole('button', { name: '장부에 저장' })[0] as HTMLElement);
    await flush();
    expect(api.ledgerSave).toHaveBeenLastCalledWith(expect.objectContaining({ file_name: 'five.pdf#p1' }), '/d/five.pdf#p1');
  });

  it.each([
    ['ocr', ocr(), ['처리 시간42ms', '신뢰도93.0%', '텍스트 줄2'], '텍스트 인식 결과'],
    ['classification', detection({ result_type: 'classification', detections: null, predictions: [{ class_id: 3, label: 'cat', confidence: 0.9 }] }), ['신뢰도-', '모델yolox_s'], '이미지 분류 결과'],
    ['object_detection', detection(), ['탐지 수2', '모델yolox_s'], '객체 탐지 결과'],
  ])('shows the figures of a %s result', async (_, result, figures, title) => {
    api.processDocument.mockResolvedValue(result);
    await renderPage();
    await drop('/p/a.png');
    fireEvent.click(screen.getByRole('button', { name: '추론 시작' }));
    await flush();
    const shown = document.body.textContent ?? '';
    for (const f of figures) expect(shown).toContain(f);
    expect(screen.getByText(title)).toBeInTheDocument();
  });

  it('saves the fields to the ledger, then updates the same record, and keeps the review in the history', async () => {
    api.processDocument.mockResolvedValue(ocr());
    api.ledgerSave.mockResolvedValueOnce(ledgerRecord(1, { evidence_path: '/e/a.png' })).mockResolvedValueOnce(ledgerRecord(1));
    api.saveResultToDb.mockResolvedValue(9);
    await renderPage();
    await drop('/p/a.png');
    fireEvent.click(screen.getByRole('button', { name: '추론 시작' }));
    await flush();
    fireEvent.change(screen.getByRole('textbox', { name: '거래처' }), { target: { value: '새 가게' } });
    fireEvent.click(screen.getAllByRole('button', { name: '장부에 저장' })[0] as HTMLElement);
    await flush();
    expect(api.ledgerSave).toHaveBeenLastCalledWith(expect.objectContaining({ id: 0, vendor: '새 가게', file_name: 'a.png' }), '/p/a.jpg');
    expect(toastTexts()).toContain('장부 #1 에 저장됨미검증 상태입니다. 검증 완료를 누른 뒤 다시 저장할 수 있습니다.');
    expect(screen.getByRole('button', { name: '장부 #1 보기' })).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: '내용 확인 — 검증 완료로 표시' }));
    fireEvent.change(screen.getByRole('textbox', { name: '메모' }), { target: { value: '확인함' } });
    fireEvent.click(screen.getByRole('button', { name: '장부·이력에 저장' }));  // the review card's
    await flush();
    expect(api.ledgerSave).toHaveBeenLastCalledWith(expect.objectContaining({ id: 1, evidence_path: '/e/a.png', is_verified: true }), null);
    expect(toastTexts()).toContain('장부 #1 수정됨검증 완료 상태로 저장했습니다.');
    const saved = api.saveResultToDb.mock.calls[0]?.[0];
    expect(saved).toMatchObject({ fileName: 'a.png', domainType: 'ocr', modelId: 'ocr_korean', isVerified: true });
    expect(JSON.parse(saved?.jsonContent ?? '{}')).toMatchObject({
      human_verified_text: '가게\n합계 11,000',
      is_verified: true,
      verifier: '',
      verification_notes: '확인함',
    });
  });

  it('shows the whole document once a page went on the record of the page before', async () => {
    api.processDocument.mockResolvedValue(ocr());
    api.ledgerSave.mockResolvedValueOnce(ledgerRecord(3, { file_name: 's.pdf#p1-2', vendor: '한빛상사', total_amount: 3000 }));
    await renderPage();
    await drop('/p/a.png');
    fireEvent.click(screen.getByRole('button', { name: '추론 시작' }));
    await flush();
    fireEvent.click(screen.getAllByRole('button', { name: '장부에 저장' })[0] as HTMLElement);
    await flush();
    expect(toastTexts()).toContain('장부 #3 에 이어 저장됨앞 쪽과 한 문서라 s.pdf#p1-2 로 합쳤습니다. 편집 칸이 문서 전체를 보여 줍니다.');
    expect(screen.getByRole('textbox', { name: '거래처' })).toHaveValue('한빛상사');
  });

  it('stops the review save after a failed ledger save, and saves nothing without a database', async () => {
    api.processDocument.mockResolvedValue(ocr());
    api.ledgerSave.mockRejectedValue(new Error('잠김'));
    await renderPage();
    await drop('/p/a.png');
    fireEvent.click(screen.getByRole('button', { name: '추론 시작' }));
    await flush();
    fireEvent.click(screen.getByRole('button', { name: '장부·이력에 저장' }));
    await flush();
    expect(toastTexts()).toContain('장부 저장 실패잠김');
    expect(api.saveResultToDb).not.toHaveBeenCalled();
  });

  it('opens the card editor for a business card', async () => {
    api.processDocument.mockResolvedValue(ocr({ fields: { ...emptyFields(), doc_type: '명함' } }));
    await renderPage(null);
    await drop('/p/card.png');
    fireEvent.click(screen.getByRole('button', { name: '추론 시작' }));
    await flush();
    fireEvent.change(screen.getByRole('textbox', { name: '회사' }), { target: { value: '가나상사' } });
    expect(screen.getByRole('button', { name: 'DB 연결 후 저장 가능' })).toBeDisabled();
  });
});
