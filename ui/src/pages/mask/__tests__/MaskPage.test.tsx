import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DocScan, MaskDoc, PiiScanReport } from '../../../lib/api/mask';
import { DRAG_DROP_EVENT } from '../../../lib/events/dragDrop';
import { setPasswordReceiver } from '../../../lib/store/pdfPassword';
import { api, resetApi } from '../../../test/fakeApiModule';
import { emit } from '../../../test/fakeEventsModule';
import { renderInApp } from '../../../test/renderInApp';
import { model } from '../../../test/models';
import { editionTable } from '../../../lib/edition';
import { MaskPage } from '../MaskPage';

const { fakeApiModule } = await vi.hoisted(() => import('../../../test/fakeApiModule'));
vi.mock('../../../lib/api/mask', fakeApiModule);
vi.mock('../../../lib/api/system', fakeApiModule);
vi.mock('../../../lib/api/models', fakeApiModule);
vi.mock('../../../lib/api/history', fakeApiModule);
vi.mock('../../../lib/api/ledger', fakeApiModule);
vi.mock('../../../lib/api/pdf', fakeApiModule);
vi.mock('../../../lib/events/listen', () => import('../../../test/fakeEventsModule'));
vi.mock('../../../lib/api/pickers', () => ({ pickMaskFiles: vi.fn(), pickFolder: vi.fn() }));
const pickers = await import('../../../lib/api/pickers');

const boxes = (path: string): MaskDoc => ({
  path,
  name: path.split('/').pop() ?? '',
  isPdf: false,
  pages: [
    {
      image: `${path}.png`,
      width: 400,
      height: 300,
      source: 'ocr',
      findings: [
        { kind: 'rrn', label: '주민등록번호', preview: '900101-1******', x1: 0.1, y1: 0.1, x2: 0.5, y2: 0.2, on: true },
        { kind: 'phone', label: '전화번호', preview: '010-****-5678', x1: 0.1, y1: 0.5, x2: 0.5, y2: 0.6, on: true },
      ],
    },
  ],
});

const doc: DocScan = {
  path: '/d/계약서.hwpx',
  name: '계약서.hwpx',
  format: 'hwpx',
  paras: ['홍길동 010-1234-5678'],
  findings: [{ kind: 'phone', label: '전화번호', preview: '010-****-5678', para: 0, a: 4, b: 17, on: true }],
  images: 2,
};

const toastTexts = () => screen.queryAllByRole('status').map((t) => t.textContent ?? '');
const flush = () => act(async () => undefined);
async function drop(paths: string[]) {
  await act(async () => emit(DRAG_DROP_EVENT, { type: 'drop', paths, position: null, folders: [] }));
  await flush();
}
const listed = () => within(screen.getByRole('list', { name: '파일 목록' })).getAllByRole('listitem').map((i) => i.textContent ?? '');

beforeEach(() => {
  resetApi();
  localStorage.clear();
  api.refreshModels.mockResolvedValue([]);
  api.autoPrepare.mockResolvedValue({ model_id: null, db_path: null, done: [], errors: [] });
  api.watchStatus.mockResolvedValue(null);
  api.readImageAsDataUrl.mockResolvedValue('data:image/png;base64,AA');
  api.maskScan.mockImplementation((path: string) => Promise.resolve(boxes(path)));
  api.maskDocScan.mockResolvedValue(doc);
  api.maskSave.mockImplementation((d: MaskDoc) => Promise.resolve(`/s/개인정보_가림/${d.name}`));
  api.maskDocSave.mockResolvedValue('/s/개인정보_가림/계약서_가림.hwpx');
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('masking page', () => {
  it('takes pictures, PDFs and documents only, names what it left out, and moves a file dropped again to the end with a new scan', async () => {
    renderInApp(<MaskPage />);
    await drop(['/p/notes.txt']);
    expect(toastTexts()).toContain('사진(PNG·JPG)·PDF·한글(HWP·HWPX) 파일을 넣어 주세요넣지 않은 파일: notes.txt');
    await drop(['/p/notes.txt', '/p/a.png', '/p/b.TIFF', '/p/계약.docx']);
    expect(listed()).toStrictEqual(['a.png2곳 찾음 · 저장 전', 'b.TIFF2곳 찾음 · 저장 전']);
    expect(toastTexts()).toContain('2개 파일은 넣지 않았어요notes.txt, 계약.docx — 사진(PNG·JPG)·PDF·한글(HWP·HWPX) 만 읽어요');
    expect(toastTexts()).toContain('2개 파일에서 4곳을 찾았어요빨간 테두리가 가릴 곳이에요. 확인한 뒤 저장하세요');
    await drop(['/p/a.png']);
    expect(listed().map((t) => t.split('2곳')[0])).toStrictEqual(['b.TIFF', 'a.png']);
    expect(api.maskScan).toHaveBeenCalledTimes(3);
  });

  it('turns a picture a quarter at a time and scans it again each time', async () => {
    renderInApp(<MaskPage />);
    await drop(['/p/a.png']);
    for (const label of ['돌리기', '돌리기 (90°)', '돌리기 (180°)', '돌리기 (270°)']) {
      fireEvent.click(screen.getByRole('button', { name: label }));
      await flush();
    }
    expect(api.maskScan.mock.calls.map((c) => c[1].rotate)).toStrictEqual([0, 90, 180, 270, 0]);
    expect(toastTexts()).toContain('90° 돌려서 다시 찾았어요 — 2곳');
    expect(toastTexts()).toContain('자동으로 바로 세워 다시 찾았어요 — 2곳');
  });

  it('sends a box switched off with on false, and marks an edit after saving until it is saved again', async () => {
    renderInApp(<MaskPage />);
    await drop(['/p/a.png']);
    await flush();
    fireEvent.click(screen.getByTitle('전화번호 010-****-5678 — 눌러서 가리지 않기'));
    fireEvent.click(screen.getByRole('button', { name: '가린 파일 저장' }));
    await flush();
    const sent = api.maskSave.mock.calls[0]?.[0];
    expect(sent?.pages[0]?.findings.map((f) => f.on)).toStrictEqual([true, false]);
    expect(toastTexts()).toContain('가린 파일을 저장했어요/s/개인정보_가림/a.png');
    expect(screen.getByRole('button', { name: '모두 저장' })).toBeDisabled();

    fireEvent.click(within(screen.getByRole('list', { name: '찾은 곳' })).getAllByRole('checkbox')[1] as HTMLElement);
    expect(screen.getByText('저장한 뒤 고쳤어요 — 다시 저장해야 저장본에 들어가요')).toBeInTheDocument();
    expect(listed()[0]).toContain('고침 · 다시 저장해야 해요');
    fireEvent.click(screen.getByRole('button', { name: '모두 저장 (1)' }));
    await flush();
    expect(api.maskSave).toHaveBeenCalledTimes(2);
    expect(api.maskSave.mock.calls[1]?.[0].pages[0]?.findings.map((f) => f.on)).toStrictEqual([true, true]);
  });

  it('stops "모두 저장" at the first failure', async () => {
    api.maskSave.mockRejectedValueOnce(new Error('디스크가 가득 찼어요'));
    renderInApp(<MaskPage />);
    await drop(['/p/a.png', '/p/b.png']);
    fireEvent.click(screen.getByRole('button', { name: '모두 저장 (2)' }));
    await flush();
    expect(api.maskSave).toHaveBeenCalledTimes(1);
    expect(toastTexts()).toContain('저장하지 못했어요디스크가 가득 찼어요');
  });

  it('adds typed text to a document, warns about its pictures and saves the spans that are on', async () => {
    renderInApp(<MaskPage />);
    await drop(['/d/계약서.hwpx']);
    expect(screen.getByText(/문서 안 그림 2개 속 글자는 가리지 않아요/)).toBeInTheDocument();
    const box = screen.getByRole('textbox', { name: '가릴 글자' });
    fireEvent.change(box, { target: { value: '홍길동' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(toastTexts()).toContain("'홍길동' 1곳을 더했어요");
    expect(box).toHaveValue('');
    fireEvent.change(box, { target: { value: '김철수' } });
    fireEvent.click(screen.getByRole('button', { name: '가릴 글자 더하기' }));
    expect(toastTexts()).toContain("'김철수' 을(를) 문서에서 찾지 못했어요");
    fireEvent.click(screen.getByTitle('전화번호 — 눌러서 가리지 않기'));
    fireEvent.click(screen.getByRole('button', { name: '가린 파일 저장' }));
    await flush();
    expect(api.maskDocSave).toHaveBeenCalledWith('/d/계약서.hwpx', [{ para: 0, a: 0, b: 3 }]);
  });

  it('sends no kinds when every kind is unchecked', async () => {
    renderInApp(<MaskPage />);
    for (const label of ['주민등록번호', '전화번호', '이메일', '카드번호', '계좌번호', '운전면허', '여권', '이름', '주소']) {
      fireEvent.click(screen.getByRole('checkbox', { name: label }));
    }
    expect(JSON.parse(localStorage.getItem('velmora.mask.options') ?? '{}')).toMatchObject({ kinds: [] });
    await drop(['/p/a.pdf']);
    expect(api.maskScan).toHaveBeenCalledWith('/p/a.pdf', { kinds: [], rrnFull: false, phoneFull: false, cardFull: false, rotate: 0 });
  });

  it('never saves a copy that contradicts the options shown: a change after the scan waits for a rescan', async () => {
    renderInApp(<MaskPage />);
    await drop(['/p/a.png', '/d/계약서.hwpx']);
    const refused = "저장하지 못했어요찾을 것이나 가리는 방법을 바꿨어요. '이 설정으로 다시 찾기' 를 누른 뒤 저장해 주세요";
    for (const change of ['주민번호 전체', '이름']) {
      fireEvent.click(screen.getByRole('checkbox', { name: change }));
      expect(screen.getByRole('note')).toHaveTextContent("찾은 뒤 설정을 바꿨어요 — '이 설정으로 다시 찾기' 를 눌러야 바뀐 설정으로 가려요");
      fireEvent.click(screen.getByRole('button', { name: '가린 파일 저장' }));
      await flush();
      fireEvent.click(screen.getByRole('button', { name: '모두 저장 (2)' }));
      await flush();
      expect(toastTexts().filter((t) => t === refused)).toHaveLength(2);
      expect(api.maskSave).not.toHaveBeenCalled();
      expect(api.maskDocSave).not.toHaveBeenCalled();
      // Ticked back as scanned, the findings match again.
      fireEvent.click(screen.getByRole('checkbox', { name: change }));
      expect(screen.queryByRole('note')).toBeNull();
      await act(async () => screen.getAllByRole('button', { name: '닫기' }).forEach((b) => fireEvent.click(b)));
    }
    fireEvent.click(screen.getByRole('checkbox', { name: '주민번호 전체' }));
    fireEvent.click(screen.getByRole('checkbox', { name: '이름' }));
    fireEvent.click(screen.getByRole('button', { name: '이 설정으로 다시 찾기' }));
    await flush();
    expect(api.maskScan).toHaveBeenLastCalledWith('/p/a.png', expect.objectContaining({ rrnFull: true, kinds: expect.not.arrayContaining(['name']) }));
    expect(screen.queryByRole('note')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '모두 저장 (2)' }));
    await flush();
    expect(api.maskSave).toHaveBeenCalledTimes(1);
    expect(api.maskDocSave).toHaveBeenCalledTimes(1);
  });

  it('loads the edition\'s OCR model for the first picture when the start-up loaded the detector', async () => {
    const noEngine = "AI 엔진이 로드되지 않았습니다. 상단에서 모델을 선택하고 '로드'를 누르세요.";
    const ocr = model('ocr_korean', { category: 'ocr', name: '한국어 OCR' });
    api.refreshModels.mockResolvedValue([model('yolox_s'), ocr]);
    api.autoPrepare.mockResolvedValue({ model_id: 'yolox_s', db_path: null, done: [], errors: [] });
    let loaded = false;
    api.loadModel.mockImplementation(() => ((loaded = true), Promise.resolve(ocr)));
    api.maskScan.mockImplementation((path: string) => (loaded ? Promise.resolve(boxes(path)) : Promise.reject(new Error(noEngine))));
    renderInApp(<MaskPage />, editionTable.mask);
    await drop(['/p/first.png']);
    await flush();
    expect(api.loadModel).toHaveBeenCalledWith('ocr_korean');
    expect(listed()).toStrictEqual(['first.png2곳 찾음 · 저장 전']);
    expect(toastTexts()).toContain('한국어 OCR 로드 완료640×640 입력 · 추론 준비됨');

    // A model that cannot be loaded leaves the picture unread with the back end's words.
    loaded = false;
    api.loadModel.mockRejectedValue(new Error('파일이 없습니다: ocr_korean_rec.onnx'));
    await drop(['/p/second.png']);
    await flush();
    expect(listed()[1]).toBe(`second.png못 읽음: ${noEngine}`);
  });

  it('asks for a PDF\'s password and scans it again with it; a cancel leaves the file unread', async () => {
    const answers = ['pw', null];
    const unmount = setPasswordReceiver((r) => r.resolve(answers.shift() ?? null));
    api.pdfSetPassword.mockResolvedValue(null);
    api.maskScan.mockRejectedValueOnce(new Error('[PDF_PASSWORD]암호가 걸린 PDF 입니다. 암호를 입력하세요.'));
    renderInApp(<MaskPage />);
    await drop(['/p/locked.pdf']);
    await flush();
    expect(api.pdfSetPassword).toHaveBeenCalledWith('/p/locked.pdf', 'pw');
    expect(api.maskScan).toHaveBeenCalledTimes(2);
    expect(listed()[0]).toContain('2곳 찾음 · 저장 전');

    api.maskScan.mockRejectedValueOnce(new Error('[PDF_PASSWORD]암호가 걸린 PDF 입니다. 암호를 입력하세요.'));
    await drop(['/p/other.pdf']);
    await flush();
    expect(listed()[1]).toContain('못 읽음: 암호가 걸린 PDF 입니다. 암호를 입력하세요.');
    expect(toastTexts()).toContain('1개 파일을 읽지 못했어요암호가 걸린 PDF 입니다. 암호를 입력하세요.');
    unmount();
  });

  it('reports files it could not read as such, never as "0곳" found', async () => {
    const noModel = "AI 엔진이 로드되지 않았습니다. 상단에서 모델을 선택하고 '로드'를 누르세요.";
    api.maskScan.mockImplementation((path: string) =>
      path.endsWith('.png') ? Promise.reject(new Error(noModel)) : Promise.resolve(boxes(path)),
    );
    renderInApp(<MaskPage />);
    await drop(['/p/a.pdf', '/p/b.png']);
    expect(toastTexts()).toContain('1개 파일에서 2곳을 찾았어요빨간 테두리가 가릴 곳이에요. 확인한 뒤 저장하세요 · 못 읽은 파일 1개');
    await drop(['/p/c.png', '/p/d.png']);
    expect(toastTexts()).toContain('2개 파일을 읽지 못했어요파일 목록에서 까닭을 확인하세요');
    fireEvent.click(screen.getByRole('button', { name: '이 설정으로 다시 찾기' }));
    await flush();
    expect(toastTexts()).toContain('이 설정으로 다시 찾았어요 — 2곳직접 더하거나 끈 것은 처음으로 돌아가요 · 못 읽은 파일 3개');
    fireEvent.click(within(screen.getByRole('list', { name: '파일 목록' })).getByText('d.png'));
    fireEvent.click(screen.getByRole('button', { name: '돌리기' }));
    await flush();
    expect(toastTexts()).toContain(`파일을 읽지 못했어요${noModel}`);
  });

  it('asks before clearing unsaved files', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    renderInApp(<MaskPage />);
    await drop(['/p/a.png']);
    fireEvent.click(screen.getByRole('button', { name: '새로 시작' }));
    expect(confirm).toHaveBeenCalledWith('저장하지 않은 파일이 1개 있어요. 모두 비우고 처음부터 할까요?');
    expect(listed()).toHaveLength(1);
    confirm.mockReturnValue(true);
    fireEvent.click(screen.getByRole('button', { name: '새로 시작' }));
    expect(screen.getByText('여기에 사진·PDF·한글 문서를 끌어 놓으세요')).toBeInTheDocument();
  });

  it('scans a folder with its progress and shows the report', async () => {
    vi.mocked(pickers.pickFolder).mockResolvedValue('/r/서류');
    let finish: (r: PiiScanReport) => void = () => undefined;
    api.piiScanFolder.mockImplementation(() => new Promise((resolve) => (finish = resolve)));
    renderInApp(<MaskPage />);
    fireEvent.click(screen.getByRole('button', { name: '폴더 검사' }));
    const dialog = screen.getByRole('dialog', { name: '폴더 검사' });
    expect(within(dialog).getByRole('button', { name: '검사 시작' })).toBeDisabled();
    fireEvent.click(within(dialog).getByRole('button', { name: '폴더 고르기' }));
    await flush();
    fireEvent.click(within(dialog).getByRole('checkbox', { name: 'AI READY 데이터도 만들기' }));
    expect(within(dialog).getByRole('checkbox', { name: '가명으로 바꾸기 ([이름1])' })).toBeDisabled();
    fireEvent.click(within(dialog).getByRole('button', { name: '검사 시작' }));
    await flush();
    expect(screen.getByTestId('scan-progress')).toHaveTextContent('파일을 모으는 중…');
    await act(async () => emit('pii-scan-progress', { done: 1, name: 'a.hwpx', total: 3 }));
    expect(screen.getByTestId('scan-progress')).toHaveTextContent('3개 중 1개 — a.hwpx');
    const file = { format: 'hwpx', units: 1, sha256: '' };
    await act(async () =>
      finish({
        root: '/r/서류',
        outDir: '/s/폴더_검사/서류_검사결과_20261216',
        files: [
          { ...file, path: '/r/서류/a.hwpx', rel: 'a.hwpx', status: 'pii', counts: { 이름: 2 }, total: 2, source: 'text', message: '' },
          { ...file, path: '/r/서류/b.png', rel: 'b.png', status: 'skipped', counts: {}, total: 0, source: '', message: '글자 인식 모델이 없어요' },
          { ...file, path: '/r/서류/c.txt', rel: 'c.txt', status: 'clean', counts: {}, total: 0, source: 'text', message: '' },
        ],
        scanned: 3,
        withPii: 1,
        clean: 1,
        failed: 1,
        byKind: { 이름: 2 },
      }),
    );
    expect(api.piiScanFolder).toHaveBeenCalledWith('/r/서류', expect.objectContaining({ kinds: expect.any(Array) }), false, true);
    expect(toastTexts()).toContain('폴더 검사 끝3개 중 개인정보 있음 1 · 없음 1 · 못 읽음/건너뜀 1');
    const rows = within(dialog).getAllByRole('row').map((r) => r.textContent);
    expect(rows).toStrictEqual(['파일결과찾은 것읽은 방법', 'a.hwpx개인정보 있음이름 2파일 글', 'b.png건너뜀글자 인식 모델이 없어요', 'c.txt없음파일 글']);
    fireEvent.click(within(dialog).getByRole('checkbox', { name: '개인정보 있는 파일만' }));
    expect(within(dialog).getAllByRole('row')).toHaveLength(2);

    // A report the system cannot open is a notice with its path, not a failure.
    api.openPath.mockRejectedValue(new Error('xdg-open 종료 코드 3'));
    fireEvent.click(within(dialog).getByRole('button', { name: '검사보고서.csv' }));
    await flush();
    expect(toastTexts().at(-1)).toBe('자동으로 열지 못했어요/s/폴더_검사/서류_검사결과_20261216/검사보고서.csv\n위 경로를 복사해 직접 열어 주세요');
  });
});
