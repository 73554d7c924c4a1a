import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BATCH_ITEM_EVENT, BATCH_PROGRESS_EVENT } from '../../../lib/api/batch';
import type { ProcessResult } from '../../../lib/api/documents';
import { pickImages, saveAs } from '../../../lib/api/pickers';
import { setPasswordReceiver } from '../../../lib/store/pdfPassword';
import { api, resetApi } from '../../../test/fakeApiModule';
import { emit } from '../../../test/fakeEventsModule';
import { model } from '../../../test/models';
import { renderInApp } from '../../../test/renderInApp';
import { detection } from '../../../test/results';
import { BatchPage } from '../BatchPage';

const { fakeApiModule } = await vi.hoisted(() => import('../../../test/fakeApiModule'));
vi.mock('../../../lib/api/batch', fakeApiModule);
vi.mock('../../../lib/api/documents', fakeApiModule);
vi.mock('../../../lib/api/pdf', fakeApiModule);
vi.mock('../../../lib/api/models', fakeApiModule);
vi.mock('../../../lib/api/history', fakeApiModule);
vi.mock('../../../lib/api/ledger', fakeApiModule);
vi.mock('../../../lib/api/system', fakeApiModule);
vi.mock('../../../lib/events/listen', () => import('../../../test/fakeEventsModule'));
vi.mock('../../../lib/api/pickers', () => ({ pickImages: vi.fn(), saveAs: vi.fn() }));

const picked = vi.mocked(pickImages);
const savedAs = vi.mocked(saveAs);
const toastTexts = () => screen.queryAllByRole('status').map((t) => t.textContent ?? '');
const tick = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const click = async (name: string | RegExp) => {
  fireEvent.click(button(name));
  await tick();
};
const pdfPages = (path: string, n: number) =>
  Array.from({ length: n }, (_, i) => ({ source: path, page: i, label: `${path.split('/').pop()} · ${i + 1}쪽` }));

async function add(paths: string[]) {
  picked.mockResolvedValueOnce(paths);
  await click(/파일 추가/);
}
const progress = (over: object) =>
  act(async () => emit(BATCH_PROGRESS_EVENT, { job_id: 'x', done: 0, total: 2, failed: 0, state: 'running', message: null, ...over }));
const item = (job_id: string, index: number, result: ProcessResult) =>
  act(async () => emit(BATCH_ITEM_EVENT, { job_id, index, result }));
const ocr = (over: Partial<ProcessResult> = {}) =>
  detection({ result_type: 'ocr', model_id: 'ocr_kor', detections: null, extracted_text: '합계\n1,000', ocr_confidence: 0.95, ...over });
const pending = (over: object = {}) => ({
  id: 'job-old',
  model_id: 'ocr_kor',
  created_at: '2026-12-01 09:30',
  total: 1200,
  done: 400,
  failed: 2,
  save_db: true,
  ...over,
});
// Plain selectors: role queries over 500 rows are slow enough to time a test out.
const tableLines = () => [...screen.getByTestId('batch-table').querySelectorAll('tbody tr')];

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: false });
  vi.setSystemTime(1_800_000_000_000);
  resetApi();
  picked.mockReset();
  savedAs.mockReset();
  api.refreshModels.mockResolvedValue([model('yolox_s'), model('ocr_kor')]);
  api.autoPrepare.mockResolvedValue({ model_id: null, db_path: null, done: [], errors: [] });
  api.watchStatus.mockResolvedValue(null);
  api.batchPending.mockResolvedValue([]);
  api.batchPlan.mockImplementation(async (paths: string[]) => paths.map((p) => ({ source: p, page: null, label: p })));
  api.loadModel.mockImplementation(async (id: string) => model(id));
  api.batchStart.mockResolvedValue('started');
  api.batchResume.mockResolvedValue('resumed');
  api.batchCancel.mockResolvedValue(true);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('batch page', () => {
  it('adds a PDF twice and a picture twice once, and offers "0장 처리" disabled on an empty queue', async () => {
    renderInApp(<BatchPage />);
    await tick();
    expect(screen.getByText('처리할 이미지나 PDF 를 추가하세요')).toBeInTheDocument();
    expect(button('0장 처리')).toBeDisabled();
    api.batchPlan.mockImplementation(async ([p]: string[]) => pdfPages(p ?? '', 2));
    await add(['/d/a.jpg', '/d/b.PDF']);
    await add(['/d/b.PDF', '/d/a.jpg', '/d/c.png']);
    // Each add's pictures are checked together, each PDF counted alone.
    expect(api.batchPlan.mock.calls).toStrictEqual([[['/d/a.jpg']], [['/d/b.PDF']], [['/d/a.jpg', '/d/c.png']], [['/d/b.PDF']]]);
    expect(tableLines().map((r) => r.textContent)).toStrictEqual([
      '1a.jpg대기 중--',
      '2b.PDF · 1쪽대기 중--',
      '3b.PDF · 2쪽대기 중--',
      '4c.png대기 중--',
    ]);
    expect(screen.getByText('4건')).toBeInTheDocument();
    expect(button('4장 처리')).toBeEnabled();
    await click('비우기');
    expect(button('0장 처리')).toBeDisabled();
  });

  it('appends nothing of an add whose password prompt was cancelled', async () => {
    const asked: string[] = [];
    const unmount = setPasswordReceiver((r) => {
      asked.push(r.file);
      r.resolve(null);
    });
    api.batchPlan.mockImplementation(async ([p]: string[]) => {
      if (p === '/d/locked.pdf') throw new Error('[PDF_PASSWORD]암호가 걸린 PDF 입니다.');
      return pdfPages(p ?? '', 3);
    });
    renderInApp(<BatchPage />);
    await add(['/d/open.pdf', '/d/a.jpg', '/d/locked.pdf']);
    unmount();
    expect(asked).toStrictEqual(['/d/locked.pdf']);
    expect(toastTexts()).toContain('파일 추가 실패암호가 걸린 PDF 입니다.');
    expect(button('0장 처리')).toBeDisabled();
    expect(api.pdfSetPassword).not.toHaveBeenCalled();
  });

  it('loads the selected model before a start and starts nothing when that fails', async () => {
    api.loadModel.mockRejectedValueOnce(new Error('모델 파일이 없습니다'));
    renderInApp(<BatchPage />);
    await tick();
    await add(['/d/a.jpg']);
    await click('1장 처리');
    expect(api.loadModel).toHaveBeenCalledWith('yolox_s');
    expect(api.batchStart).not.toHaveBeenCalled();
    expect(screen.queryByTestId('batch-figures')).toBeNull();
    expect(toastTexts()).toContain('모델 로드 실패모델 파일이 없습니다');

    await click('1장 처리');
    const [jobId, items, saveDb] = api.batchStart.mock.lastCall ?? [];
    expect(jobId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(items).toStrictEqual([{ source: '/d/a.jpg', page: null, label: 'a.jpg' }]);
    expect(saveDb).toBe(false);
    expect(screen.getByTestId('batch-figures')).toHaveTextContent('진행0 / 1');
    expect(button('취소')).toBeInTheDocument();
    expect(button(/파일 추가/)).toBeDisabled();
  });

  it('sends a cancel pressed before the start was answered only after that answer', async () => {
    let answer: (id: string) => void = () => undefined;
    api.batchStart.mockReturnValueOnce(new Promise<string>((resolve) => (answer = resolve)));
    renderInApp(<BatchPage />);
    await tick();
    await add(['/d/a.jpg']);
    await click('1장 처리');
    await click('취소');
    expect(api.batchCancel).not.toHaveBeenCalled();
    await act(async () => answer('started'));
    expect(api.batchCancel).toHaveBeenCalledWith(api.batchStart.mock.lastCall?.[0]);
  });

  it('follows only its own job, ticks each second and names done and total when cancelled', async () => {
    api.batchPending.mockResolvedValueOnce([]).mockResolvedValue([pending({ id: 'mine', done: 1, total: 3 })]);
    renderInApp(<BatchPage />);
    await tick();
    api.batchPlan.mockResolvedValue(pdfPages('/d/b.pdf', 3));
    await add(['/d/b.pdf']);
    await click('3장 처리');
    const id = api.batchStart.mock.lastCall?.[0] ?? '';
    await item('other', 0, ocr({ file_name: '남의 것' }));
    await progress({ job_id: 'other', done: 3, total: 3, state: 'completed' });
    expect(screen.getByTestId('batch-figures')).toHaveTextContent('진행0 / 3');
    expect(screen.queryByText('남의 것')).toBeNull();

    await item(id, 0, ocr({ file_name: 'b.pdf · 1쪽', processing_time_ms: 120, text_source: 'pdf' }));
    await progress({ job_id: id, done: 1, total: 3 });
    expect(tableLines().map((r) => r.textContent)).toStrictEqual([
      '1b.pdf · 1쪽합계 ⏎ 1,00095.0%120ms',
      '2b.pdf · 2쪽대기 중--',
      '3b.pdf · 3쪽대기 중--',
    ]);
    await tick(3000);
    const figures = screen.getByTestId('batch-figures');
    expect(figures).toHaveTextContent('남은 시간6초');
    expect(figures).toHaveTextContent('0.3 장/초');
    expect(figures).toHaveTextContent('PDF 글자 직접 1건');

    await click('취소');
    expect(api.batchCancel).toHaveBeenCalledWith(id);
    expect(button('취소 중…')).toBeDisabled();
    await progress({ job_id: id, done: 1, total: 3, state: 'cancelled' });
    expect(screen.queryByRole('button', { name: /취소/ })).toBeNull();
    expect(tableLines()).toHaveLength(3);
    expect(toastTexts()).toContain('배치 취소1/3건까지 처리했습니다. "이어서 하기" 로 남은 것을 처리할 수 있습니다.');
    expect(screen.getByTestId('batch-figures')).toHaveTextContent('소요 시간3초');
    await tick(5000);
    expect(screen.getByTestId('batch-figures')).toHaveTextContent('소요 시간3초');
    expect(screen.getByTestId('batch-pending')).toHaveTextContent('2026-12-01 09:30 에 시작한 작업 — 1/3건 처리됨');
    expect(screen.getByTestId('batch-pending')).toHaveTextContent('모델 ocr_kor · DB 저장');
  });

  it('resumes a job of another model after loading it, counting the rate from the resume', async () => {
    api.autoPrepare.mockResolvedValue({ model_id: 'yolox_s', db_path: null, done: [], errors: [] });
    api.batchPending.mockResolvedValueOnce([pending()]).mockResolvedValue([]);
    renderInApp(<BatchPage />);
    await tick();
    expect(screen.getByTestId('batch-pending')).toHaveTextContent('2026-12-01 09:30 에 시작한 작업 — 400/1,200건 처리됨');
    await click('이어서 하기');
    expect(api.loadModel).toHaveBeenCalledWith('ocr_kor');
    expect(api.batchResume).toHaveBeenCalledWith('job-old');
    expect(screen.queryByTestId('batch-pending')).toBeNull();
    const figures = screen.getByTestId('batch-figures');
    expect(figures).toHaveTextContent('진행400 / 1,200');
    expect(figures).toHaveTextContent('실패 2건');
    expect(figures).toHaveTextContent('계산 중…');
    // Nothing queued and no result yet: the empty state sits under the figures.
    expect(screen.getByText('처리할 이미지나 PDF 를 추가하세요')).toBeInTheDocument();
    await tick(4000);
    await progress({ job_id: 'job-old', done: 420, total: 1200, failed: 2 });
    expect(figures).toHaveTextContent('5.0 장/초');
    expect(figures).toHaveTextContent('남은 시간2분 36초');
  });

  it('lists a resumed job\'s items, keeping those still waiting beside the results', async () => {
    const items = [0, 1, 2].map((i) => ({ source: `/d/p${i}.jpg`, page: null, label: `p${i}.jpg` }));
    api.autoPrepare.mockResolvedValue({ model_id: 'ocr_kor', db_path: null, done: [], errors: [] });
    api.batchPending.mockResolvedValueOnce([pending({ total: 3, done: 1, items })]).mockResolvedValue([]);
    renderInApp(<BatchPage />);
    await tick();
    await click('이어서 하기');
    expect(screen.queryByText('처리할 이미지나 PDF 를 추가하세요')).toBeNull();
    expect(tableLines().map((r) => r.textContent)).toStrictEqual(['1p0.jpg대기 중--', '2p1.jpg대기 중--', '3p2.jpg대기 중--']);
    await item('job-old', 0, ocr({ file_name: 'p0.jpg' }));
    await item('job-old', 2, ocr({ file_name: 'p2.jpg' }));
    const [first, second, third] = tableLines();
    expect(first).toHaveTextContent(/^1p0\.jpg합계 ⏎ 1,000/);
    expect(second).toHaveTextContent(/^2p2\.jpg합계 ⏎ 1,000/);
    expect(third).toHaveTextContent('3p1.jpg대기 중--');
  });

  it('refuses an add with a picture that is not there', async () => {
    api.batchPlan.mockRejectedValueOnce(new Error('b.png: 파일을 찾을 수 없습니다.'));
    renderInApp(<BatchPage />);
    await add(['/d/a.jpg', '/d/b.png']);
    expect(api.batchPlan).toHaveBeenCalledWith(['/d/a.jpg', '/d/b.png']);
    expect(toastTexts()).toContain('파일 추가 실패b.png: 파일을 찾을 수 없습니다.');
    expect(button('0장 처리')).toBeDisabled();
  });

  it('shows a failed resume and a job that ends in error', async () => {
    api.batchPending.mockResolvedValue([pending({ model_id: 'yolox_s' })]);
    api.batchResume.mockRejectedValueOnce(new Error('작업 파일이 손상되었습니다'));
    renderInApp(<BatchPage />);
    await tick();
    await click('이어서 하기');
    expect(toastTexts()).toContain('이어서 하기 실패작업 파일이 손상되었습니다');
    expect(screen.queryByTestId('batch-figures')).toBeNull();
    await click('이어서 하기');
    await progress({ job_id: 'job-old', done: 401, total: 1200, state: 'error', message: '디스크가 가득 찼습니다' });
    expect(toastTexts()).toContain('배치 중단디스크가 가득 찼습니다');
    await click('버리기');
    expect(api.batchDiscard).toHaveBeenCalledWith('job-old');
  });

  it('keeps the newest 500 of more results, exports successful ones as JSONL and all as CSV', async () => {
    api.autoPrepare.mockResolvedValue({ model_id: 'ocr_kor', db_path: null, done: [], errors: [] });
    renderInApp(<BatchPage />);
    await tick();
    await add(['/d/a.jpg']);
    await click('1장 처리');
    const id = api.batchStart.mock.lastCall?.[0] ?? '';
    await act(async () => {
      for (let i = 0; i < 502; i++) {
        const result = i === 501 ? ocr({ result_type: 'error', error: '읽을 수 없는 파일', file_name: 'bad.jpg' }) : ocr({ file_name: `p${i}.jpg` });
        emit(BATCH_ITEM_EVENT, { job_id: id, index: i, result });
      }
    });
    await progress({ job_id: id, done: 502, total: 502, state: 'completed', failed: 1, message: '일부 결과는 DB 에 저장되지 않았습니다' });
    expect(toastTexts()).toContain('배치 완료: 502건일부 결과는 DB 에 저장되지 않았습니다');
    expect(screen.getByText('502건 (최근 500건 표시)')).toBeInTheDocument();
    expect(tableLines()[0]).toHaveTextContent(/^3p2\.jpg/);
    expect(tableLines()[499]).toHaveTextContent('502bad.jpg읽을 수 없는 파일');

    savedAs.mockResolvedValueOnce('/o/r.jsonl').mockResolvedValueOnce('/o/r.csv').mockResolvedValueOnce(null);
    api.exportJsonl.mockResolvedValue('JSONL 501건 저장 → /o/r.jsonl');
    api.exportCsv.mockRejectedValue(new Error('파일 생성 실패: Permission denied'));
    const exportButton = (name: string) => screen.getByText(name).closest('button') as HTMLButtonElement;
    const jsonl = exportButton('JSONL');
    const csv = exportButton('CSV');
    fireEvent.click(jsonl);
    await tick();
    expect(savedAs).toHaveBeenLastCalledWith('batch_1800000000000.jsonl', 'JSONL', 'jsonl');
    expect(api.exportJsonl.mock.lastCall?.[0]).toHaveLength(501);
    expect(api.exportJsonl.mock.lastCall?.[1]).toBe('/o/r.jsonl');
    expect(toastTexts()).toContain('내보내기 완료JSONL 501건 저장 → /o/r.jsonl');
    fireEvent.click(csv);
    await tick();
    expect(savedAs).toHaveBeenLastCalledWith('batch_1800000000000.csv', 'CSV', 'csv');
    expect(api.exportCsv.mock.lastCall?.[0]).toHaveLength(502);
    expect(toastTexts()).toContain('내보내기 실패파일 생성 실패: Permission denied');
    fireEvent.click(csv);
    await tick();
    expect(api.exportCsv).toHaveBeenCalledTimes(1);
  });

  it('offers the ledger only for results with fields and the database only without the checkbox', async () => {
    api.autoPrepare.mockResolvedValue({ model_id: 'ocr_kor', db_path: '/d/h.db', done: [], errors: [] });
    renderInApp(<BatchPage />);
    await tick();
    api.batchPlan.mockResolvedValue(pdfPages('/d/s.pdf', 2));
    await add(['/d/s.pdf']);
    fireEvent.click(screen.getByRole('checkbox', { name: 'DB 에 바로 저장' }));
    await click('2장 처리');
    expect(api.batchStart.mock.lastCall?.[2]).toBe(true);
    let id = api.batchStart.mock.lastCall?.[0] ?? '';
    await item(id, 0, ocr());
    await progress({ job_id: id, done: 1, total: 1, state: 'completed' });
    expect(button('JSONL')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '장부 저장' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'DB 저장' })).toBeNull();

    await add(['/d/s.pdf']);
    fireEvent.click(screen.getByRole('checkbox', { name: 'DB 에 바로 저장' }));
    await click('2장 처리');
    id = api.batchStart.mock.lastCall?.[0] ?? '';
    const fields = { doc_type: '영수증', vendor: '가게', total_amount: 1000 };
    await item(id, 1, ocr({ file_name: 's.pdf · 2쪽', file_path: '/d/s.pdf#p2', fields }));
    await item(id, 0, ocr({ file_name: 's.pdf · 1쪽', file_path: '/d/s.pdf#p1' }));
    await progress({ job_id: id, done: 2, total: 2, state: 'completed' });
    expect(toastTexts()).toContain('배치 완료: 2건');

    api.ledgerSave.mockResolvedValue({} as never);
    await click('장부 저장');
    expect(api.ledgerSave).toHaveBeenCalledTimes(1);
    expect(api.ledgerSave).toHaveBeenCalledWith(
      expect.objectContaining({ ...fields, id: 0, file_name: 's.pdf · 2쪽', is_verified: false, memo: '', created_at: '', updated_at: '' }),
      '/d/s.pdf#p2',
    );
    expect(toastTexts()).toContain('1건 장부에 저장됨미검증 상태입니다. 장부 화면에서 확인하세요.');
    // Saved again, the ledger holds it already: counted, and the save goes on.
    api.ledgerSave.mockRejectedValueOnce(new Error('이미 장부에 있는 세금계산서입니다 (#7, 승인번호 )'));
    await click('장부 저장');
    expect(toastTexts()).toContain(
      '0건 장부에 저장됨미검증 상태입니다. 장부 화면에서 확인하세요. 이미 장부에 있는 1건은 건너뛰었습니다.',
    );

    api.saveResultToDb.mockResolvedValueOnce(1).mockRejectedValueOnce(new Error('디스크 오류'));
    await click('DB 저장');
    expect(api.saveResultToDb).toHaveBeenCalledTimes(2);
    expect(api.saveResultToDb.mock.calls[0]?.[0]).toMatchObject({ fileName: 's.pdf · 1쪽', domainType: 'ocr', modelId: 'ocr_kor', isVerified: false });
    expect(JSON.parse(api.saveResultToDb.mock.calls[0]?.[0].jsonContent ?? '{}')).toMatchObject({ file_path: '/d/s.pdf#p1' });
    expect(toastTexts()).toContain('DB 저장 실패디스크 오류');
  });
});
