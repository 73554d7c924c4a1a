import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TABLE_PROGRESS_EVENT, type TablePage as ScannedPage, type TableScanResult } from '../../../lib/api/table';
import { DRAG_DROP_EVENT } from '../../../lib/events/dragDrop';
import { setPasswordReceiver } from '../../../lib/store/pdfPassword';
import { api, resetApi } from '../../../test/fakeApiModule';
import { emit } from '../../../test/fakeEventsModule';
import { model } from '../../../test/models';
import { renderInApp } from '../../../test/renderInApp';
import { TablePage } from '../TablePage';

const { fakeApiModule } = await vi.hoisted(() => import('../../../test/fakeApiModule'));
vi.mock('../../../lib/api/table', fakeApiModule);
vi.mock('../../../lib/api/pdf', fakeApiModule);
vi.mock('../../../lib/api/system', fakeApiModule);
vi.mock('../../../lib/api/models', fakeApiModule);
vi.mock('../../../lib/api/history', fakeApiModule);
vi.mock('../../../lib/api/ledger', fakeApiModule);
vi.mock('../../../lib/events/listen', () => import('../../../test/fakeEventsModule'));
const pickers = vi.hoisted(() => ({ pickImages: vi.fn(), saveAs: vi.fn() }));
vi.mock('../../../lib/api/pickers', () => pickers);

const page = (rows: string[][], source = 'ocr', image = '/tmp/p.png'): ScannedPage => ({ rows, source, image });

const scans: Record<string, TableScanResult> = {
  '/d/명단.pdf': {
    path: '/d/명단.pdf',
    name: '명단.pdf',
    pages: [
      page(
        [
          ['이름', '전화'],
          ['김하나', '010-1234-5678'],
        ],
        'pdf',
        '/w/page-1.png',
      ),
      page([['박둘', '010-2222-3333']], 'pdf', '/w/page-2.png'),
    ],
  },
  '/d/출석.jpg': {
    path: '/d/출석.jpg',
    name: '출석.jpg',
    pages: [
      page(
        [
          ['날짜', '인원', '비고'],
          ['1일', '12', ''],
          ['2일', '9', '비'],
        ],
        'ocr',
        '/d/출석.jpg',
      ),
    ],
  },
};

const toastTexts = () => screen.queryAllByRole('status').map((t) => t.textContent ?? '');

async function drop(paths: string[]) {
  await act(async () => emit(DRAG_DROP_EVENT, { type: 'drop', paths, folders: [] }));
}

async function dropAndScan(paths: string[]) {
  await drop(paths);
  await waitFor(() => expect(screen.queryAllByText('찾는 중…')).toHaveLength(0));
}

const fileList = () => within(screen.getByRole('list', { name: '파일 목록' }));
const cell = (name: string) => screen.getByRole<HTMLInputElement>('textbox', { name });

beforeEach(() => {
  resetApi();
  pickers.pickImages.mockReset();
  pickers.saveAs.mockReset();
  // The edition's model is loaded at start unless a test says otherwise.
  api.refreshModels.mockResolvedValue([model('yolox_s')]);
  api.autoPrepare.mockResolvedValue({ model_id: 'yolox_s', db_path: null, done: [], errors: [] });
  api.loadModel.mockResolvedValue(model('yolox_s'));
  api.watchStatus.mockResolvedValue(null);
  api.readImageAsDataUrl.mockImplementation(async (p: string) => `data:image/png;base64,${p}`);
  api.tableScan.mockImplementation(async (p: string) => {
    const doc = scans[p];
    if (!doc) throw new Error(`no scan for ${p}`);
    return structuredClone(doc);
  });
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('table page', () => {
  it('scans dropped files one after the other and saves every page as its own sheet', async () => {
    const order: string[] = [];
    api.tableScan.mockImplementation(async (p: string) => {
      order.push(`start ${p}`);
      await Promise.resolve();
      order.push(`end ${p}`);
      const doc = scans[p];
      if (!doc) throw new Error(`no scan for ${p}`);
      return structuredClone(doc);
    });
    renderInApp(<TablePage />);
    expect(screen.getByText('여기에 표 사진이나 PDF 를 끌어 놓으세요')).toBeInTheDocument();
    await dropAndScan(['/d/명단.pdf', '/d/출석.jpg']);
    expect(order).toStrictEqual(['start /d/명단.pdf', 'end /d/명단.pdf', 'start /d/출석.jpg', 'end /d/출석.jpg']);
    expect(toastTexts()).toContain('2개 파일에서 표 6줄을 찾았어요틀린 칸은 눌러서 고치고, 필요 없는 줄은 × 로 빼세요');
    expect(fileList().getByText('2쪽 · 3줄')).toBeInTheDocument();
    expect(fileList().getByText('1쪽 · 3줄')).toBeInTheDocument();
    expect(screen.getByText('2개 파일 · 6줄')).toBeInTheDocument();

    // The first new file is selected: its first page, read from the PDF's text, beside its picture.
    expect(cell('A2')).toHaveValue('김하나');
    expect(screen.getByText('원본 (PDF 글자로 읽음)')).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole('img')).toHaveAttribute('src', 'data:image/png;base64,/w/page-1.png'));
    expect(screen.getByText('1 / 2 쪽')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '이전 쪽' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: '다음 쪽' }));
    expect(cell('A1')).toHaveValue('박둘');
    expect(screen.getByRole('button', { name: '다음 쪽' })).toBeDisabled();
    fireEvent.click(fileList().getByText('출석.jpg'));
    expect(screen.getByText('원본 (사진 글자 읽기 OCR)')).toBeInTheDocument();
    expect(screen.queryByRole('navigation', { name: '쪽' })).not.toBeInTheDocument();

    pickers.saveAs.mockResolvedValue('/s/명단_표.xlsx');
    api.tableSave.mockResolvedValue('/s/명단_표.xlsx');
    fireEvent.click(screen.getByRole('button', { name: '엑셀로 저장' }));
    await waitFor(() => expect(api.tableSave).toHaveBeenCalledTimes(1));
    expect(pickers.saveAs).toHaveBeenCalledWith('명단_표.xlsx', 'Excel', 'xlsx');
    const [sheets, out, oneSheet, headerOnce] = api.tableSave.mock.calls[0] ?? [];
    expect(sheets?.map((s) => s.name)).toStrictEqual(['명단_1', '명단_2', '출석']);
    expect(sheets?.[2]?.rows).toStrictEqual(scans['/d/출석.jpg']?.pages[0]?.rows);
    expect([out, oneSheet, headerOnce]).toStrictEqual(['/s/명단_표.xlsx', true, true]);
    await waitFor(() => expect(screen.getByText('저장했어요 · 명단_표.xlsx')).toBeInTheDocument());
    expect(toastTexts()).toContain('엑셀로 저장했어요/s/명단_표.xlsx');
  });

  it('takes only pictures and PDFs from a drop and names the files it left out', async () => {
    renderInApp(<TablePage />);
    await drop(['/d/보고서.docx']);
    expect(toastTexts()).toContain('사진(PNG·JPG)이나 PDF 를 넣어 주세요넣지 않은 파일: 보고서.docx');
    expect(screen.getByText('여기에 표 사진이나 PDF 를 끌어 놓으세요')).toBeInTheDocument();
    expect(api.tableScan).not.toHaveBeenCalled();

    await dropAndScan(['/d/보고서.docx', '/d/출석.jpg']);
    expect(api.tableScan.mock.calls).toStrictEqual([['/d/출석.jpg']]);
    expect(fileList().getAllByRole('listitem')).toHaveLength(1);
    expect(toastTexts()).toContain('1개 파일은 넣지 않았어요보고서.docx — 사진(PNG·JPG)이나 PDF 만 읽어요');
  });

  it('says nothing when the file dialog is cancelled', async () => {
    pickers.pickImages.mockResolvedValue([]);
    renderInApp(<TablePage />);
    fireEvent.click(screen.getByRole('button', { name: '파일 열기' }));
    await waitFor(() => expect(pickers.pickImages).toHaveBeenCalled());
    await act(async () => undefined);
    expect(toastTexts()).toStrictEqual([]);
  });

  it('asks before reading an edited file again, and keeps its edits when the user declines', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    renderInApp(<TablePage />);
    await dropAndScan(['/d/출석.jpg']);
    await dropAndScan(['/d/출석.jpg']); // not edited: read again without asking
    expect(confirm).not.toHaveBeenCalled();
    expect(api.tableScan).toHaveBeenCalledTimes(2);

    fireEvent.change(cell('B2'), { target: { value: '13' } });
    await dropAndScan(['/d/출석.jpg', '/d/명단.pdf']);
    expect(confirm).toHaveBeenCalledWith('고친 내용이 사라져요. 이 파일을 처음부터 다시 읽을까요?');
    expect(api.tableScan.mock.calls.slice(2)).toStrictEqual([['/d/명단.pdf']]);
    fireEvent.click(fileList().getByText('출석.jpg'));
    expect(cell('B2')).toHaveValue('13');

    confirm.mockReturnValue(true);
    await dropAndScan(['/d/출석.jpg']);
    expect(fileList().getAllByRole('listitem').map((li) => li.title)).toStrictEqual(['/d/명단.pdf', '/d/출석.jpg']);
    expect(cell('B2')).toHaveValue('12');
  });

  it('shows the saved banner until a cell changes, then the warning until the next save', async () => {
    renderInApp(<TablePage />);
    await dropAndScan(['/d/출석.jpg']);
    pickers.saveAs.mockResolvedValue('/s/출석_표.xlsx');
    api.tableSave.mockResolvedValue('/s/출석_표.xlsx');
    api.openPath.mockResolvedValue(null);
    fireEvent.click(screen.getByRole('button', { name: '엑셀로 저장' }));
    await screen.findByText('저장했어요 · 출석_표.xlsx');
    fireEvent.click(screen.getByRole('button', { name: '폴더 열기' }));
    expect(api.openPath).toHaveBeenCalledWith('/s');

    fireEvent.change(cell('C3'), { target: { value: '눈' } });
    expect(screen.getByRole('alert')).toHaveTextContent('저장한 뒤 고쳤어요 — 다시 저장해야 엑셀에 들어가요');
    expect(screen.queryByText('저장했어요 · 출석_표.xlsx')).not.toBeInTheDocument();

    api.tableSave.mockRejectedValueOnce(new Error('저장하지 못했어요: Permission denied'));
    fireEvent.click(screen.getByRole('button', { name: '엑셀로 저장' }));
    await waitFor(() => expect(toastTexts()).toContain('저장하지 못했어요저장하지 못했어요: Permission denied'));
    expect(screen.getByRole('alert')).toBeInTheDocument();
    expect(cell('C3')).toHaveValue('눈');

    fireEvent.click(screen.getByRole('button', { name: '엑셀로 저장' }));
    await screen.findByText('저장했어요 · 출석_표.xlsx');
    expect(api.tableSave.mock.calls[2]?.[0]?.[0]?.rows[2]).toStrictEqual(['2일', '9', '눈']);
  });

  it('removes columns and rows, and sends a page left without rows as an empty table', async () => {
    renderInApp(<TablePage />);
    await dropAndScan(['/d/출석.jpg']);
    fireEvent.click(screen.getByRole('button', { name: 'C열 빼기' }));
    expect(screen.queryByRole('textbox', { name: 'C1' })).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '1번 줄 빼기' }));
    expect(cell('A1')).toHaveValue('1일');
    fireEvent.click(screen.getByRole('button', { name: '2번 줄 빼기' }));
    fireEvent.click(screen.getByRole('button', { name: '1번 줄 빼기' }));
    expect(screen.getByText('찾은 표가 없어요')).toBeInTheDocument();

    pickers.saveAs.mockResolvedValue('/s/a.xlsx');
    api.tableSave.mockResolvedValue('/s/a.xlsx');
    fireEvent.click(screen.getByRole('button', { name: '엑셀로 저장' }));
    await waitFor(() => expect(api.tableSave).toHaveBeenCalled());
    expect(api.tableSave.mock.calls[0]?.[0]).toStrictEqual([{ name: '출석', rows: [] }]);
  });

  it('pads a short row before typing into it, and stores the options, marking a save as changed', async () => {
    api.tableScan.mockResolvedValue({ path: '/d/a.png', name: 'a.png', pages: [page([['제목'], ['가', '나']])] });
    renderInApp(<TablePage />);
    await dropAndScan(['/d/a.png']);
    expect(cell('A1')).toHaveAttribute('data-state', 'header');
    fireEvent.change(cell('B1'), { target: { value: '둘째' } });

    pickers.saveAs.mockResolvedValue('/s/a_표.xlsx');
    api.tableSave.mockResolvedValue('/s/a_표.xlsx');
    fireEvent.click(screen.getByRole('checkbox', { name: '여러 장을 한 시트에 이어 붙이기' }));
    fireEvent.click(screen.getByRole('checkbox', { name: '첫 줄은 머리줄 (이어 붙일 때 한 번만)' }));
    expect(cell('A1')).not.toHaveAttribute('data-state');
    expect(JSON.parse(localStorage.getItem('velmora.table.options') ?? 'null')).toStrictEqual({
      oneSheet: false,
      headerOnce: false,
    });
    fireEvent.click(screen.getByRole('button', { name: '엑셀로 저장' }));
    await screen.findByText('저장했어요 · a_표.xlsx');
    expect(api.tableSave.mock.calls[0]?.slice(0, 1)).toStrictEqual([[{ name: 'a', rows: [['제목', '둘째'], ['가', '나']] }]]);
    expect(api.tableSave.mock.calls[0]?.slice(2)).toStrictEqual([false, false]);
    fireEvent.click(screen.getByRole('checkbox', { name: '여러 장을 한 시트에 이어 붙이기' }));
    expect(screen.getByRole('alert')).toBeInTheDocument();
  });

  it('asks for a PDF password through the frame, and shows the reason without the marker on cancel', async () => {
    const locked = '/d/잠김.pdf';
    let password = '';
    api.pdfSetPassword.mockImplementation(async (_path: string, p: string) => {
      password = p;
      return null;
    });
    api.tableScan.mockImplementation(async () => {
      if (password === 'ok') return { path: locked, name: '잠김.pdf', pages: [page([['a', 'b']], 'pdf')] };
      throw new Error('[PDF_PASSWORD]암호가 걸린 PDF 입니다.');
    });
    const answers = ['ok', null];
    const asked: string[] = [];
    const unmount = setPasswordReceiver((request) => {
      asked.push(request.file);
      request.resolve(answers.shift() ?? null);
    });
    renderInApp(<TablePage />);
    await dropAndScan([locked]);
    expect(asked).toStrictEqual([locked]);
    expect(cell('B1')).toHaveValue('b');

    password = '';
    await dropAndScan([locked]);
    expect(fileList().getByText('못 읽음: 암호가 걸린 PDF 입니다.')).toBeInTheDocument();
    expect(screen.getAllByText('암호가 걸린 PDF 입니다.').length).toBeGreaterThan(0);
    unmount();
  });

  it('starts over at once after an unchanged save, and asks when tables are unsaved', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    renderInApp(<TablePage />);
    await dropAndScan(['/d/출석.jpg']);
    fireEvent.click(screen.getByRole('button', { name: '새로 시작' }));
    expect(confirm).toHaveBeenCalledWith('저장하지 않은 표가 있어요. 모두 비우고 처음부터 할까요?');
    expect(fileList().getAllByRole('listitem')).toHaveLength(1);

    pickers.saveAs.mockResolvedValue('/s/x.xlsx');
    api.tableSave.mockResolvedValue('/s/x.xlsx');
    fireEvent.click(screen.getByRole('button', { name: '엑셀로 저장' }));
    await screen.findByText('저장했어요 · x.xlsx');
    fireEvent.click(screen.getByRole('button', { name: '새로 시작' }));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(screen.getByText('여기에 표 사진이나 PDF 를 끌어 놓으세요')).toBeInTheDocument();
    expect(toastTexts()).toContain('목록을 비웠어요새 파일을 넣어 주세요');
  });

  it('tells how far a long file is read and stops it between pages on request', async () => {
    let fail: (error: Error) => void = () => undefined;
    api.tableScan.mockImplementationOnce(() => new Promise((_, reject) => (fail = reject)));
    api.tableStop.mockResolvedValue(true);
    renderInApp(<TablePage />);
    await drop(['/d/명단.pdf']);
    await act(async () => emit(TABLE_PROGRESS_EVENT, { path: '/d/명단.pdf', done: 3, total: 120 }));
    expect(fileList().getByText('찾는 중… 3/120쪽')).toBeInTheDocument();
    fireEvent.click(fileList().getByRole('button', { name: '멈추기' }));
    expect(api.tableStop.mock.calls).toStrictEqual([['/d/명단.pdf']]);
    await act(async () => fail(new Error('표 찾기를 멈췄어요')));
    expect(fileList().getByText('못 읽음: 표 찾기를 멈췄어요')).toBeInTheDocument();
  });

  it('reads no further files of a drop once the list was emptied', async () => {
    let finish: (doc: TableScanResult) => void = () => undefined;
    api.tableScan.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)));
    renderInApp(<TablePage />);
    await drop(['/d/명단.pdf', '/d/출석.jpg']);
    fireEvent.click(screen.getByRole('button', { name: '새로 시작' }));
    expect(screen.getByText('여기에 표 사진이나 PDF 를 끌어 놓으세요')).toBeInTheDocument();
    await act(async () => finish(structuredClone(scans['/d/명단.pdf'] ?? { path: '', name: '', pages: [] })));
    expect(api.tableScan).toHaveBeenCalledTimes(1);
    expect(screen.getByText('여기에 표 사진이나 PDF 를 끌어 놓으세요')).toBeInTheDocument();
  });

  it('says which file failed, names it when saving the joined sheet, and reads it again once the model is there', async () => {
    let loaded = false;
    api.tableScan.mockImplementation(async (p: string) => {
      if (p === '/d/명단.pdf' && !loaded) throw new Error('먼저 모델을 불러와 주세요');
      return structuredClone(scans[p] ?? { path: p, name: '', pages: [] });
    });
    renderInApp(<TablePage />);
    await dropAndScan(['/d/명단.pdf']);
    expect(toastTexts()).toStrictEqual(['1개 파일을 읽지 못했어요명단.pdf: 먼저 모델을 불러와 주세요']);

    await dropAndScan(['/d/출석.jpg']);
    expect(screen.getByRole('note')).toHaveTextContent('못 읽어 엑셀에서 빠지는 파일: 명단.pdf');
    pickers.saveAs.mockResolvedValue('/s/출석_표.xlsx');
    api.tableSave.mockResolvedValue('/s/출석_표.xlsx');
    fireEvent.click(screen.getByRole('button', { name: '엑셀로 저장' }));
    await waitFor(() => expect(toastTexts()).toContain('엑셀로 저장했어요/s/출석_표.xlsx · 못 읽어 엑셀에서 빠지는 파일: 명단.pdf'));
    expect(api.tableSave.mock.calls[0]?.[0]?.map((sheet) => sheet.name)).toStrictEqual(['출석']);

    loaded = true;
    fireEvent.click(fileList().getByText('명단.pdf'));
    fireEvent.click(screen.getByRole('button', { name: '다시 읽기' }));
    await waitFor(() => expect(toastTexts()).toContain('1개 파일에서 표 3줄을 찾았어요틀린 칸은 눌러서 고치고, 필요 없는 줄은 × 로 빼세요'));
    // 출석.jpg's reading showed the same notice earlier: wait for the new reading itself.
    expect(await fileList().findByText('2쪽 · 3줄')).toBeInTheDocument();
    expect(cell('A2')).toHaveValue('김하나');
    expect(screen.queryByRole('note')).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '다시 읽기' })).not.toBeInTheDocument();
    expect(screen.getByRole('alert')).toHaveTextContent('저장한 뒤 고쳤어요');
  });

  it('reads the selected file again, dropping its edits', async () => {
    renderInApp(<TablePage />);
    await dropAndScan(['/d/출석.jpg']);
    fireEvent.click(screen.getByRole('button', { name: '1번 줄 빼기' }));
    fireEvent.click(screen.getByRole('button', { name: '이 파일 처음 상태로' }));
    await waitFor(() => expect(toastTexts()).toContain('처음 찾은 표로 되돌렸어요'));
    expect(cell('A1')).toHaveValue('날짜');
  });

  it('loads the chosen model before the first reading, and leaves the files to read again when it cannot', async () => {
    api.autoPrepare.mockResolvedValue({ model_id: null, db_path: null, done: [], errors: [] });
    api.loadModel.mockRejectedValueOnce(new Error('파일이 없습니다: yolox_s.onnx'));
    renderInApp(<TablePage />);
    await waitFor(() => expect(api.refreshModels).toHaveBeenCalled());
    await dropAndScan(['/d/출석.jpg']);
    expect(api.loadModel).toHaveBeenCalledWith('yolox_s');
    expect(api.tableScan).not.toHaveBeenCalled();
    expect(fileList().getByText('못 읽음: 모델 로드 실패')).toBeInTheDocument();
    expect(toastTexts()).toStrictEqual(['모델 로드 실패파일이 없습니다: yolox_s.onnx']);

    api.loadModel.mockResolvedValueOnce(model('yolox_s'));
    fireEvent.click(screen.getByRole('button', { name: '다시 읽기' }));
    expect(await fileList().findByText('1쪽 · 3줄')).toBeInTheDocument();
    expect(api.loadModel).toHaveBeenCalledTimes(2);
    expect(api.tableScan).toHaveBeenCalledWith('/d/출석.jpg');
  });
});
