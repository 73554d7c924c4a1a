import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { READY_PROGRESS_EVENT, type ReadyPreview } from '../../../lib/api/ready';
import { DRAG_DROP_EVENT } from '../../../lib/events/dragDrop';
import { api, resetApi } from '../../../test/fakeApiModule';
import { emit } from '../../../test/fakeEventsModule';
import { renderInApp } from '../../../test/renderInApp';
import { ReadyPage } from '../ReadyPage';
import { PREVIEW_DELAY_MS, RESTART_PAUSE_MS } from '../readyRules';

const { fakeApiModule } = await vi.hoisted(() => import('../../../test/fakeApiModule'));
vi.mock('../../../lib/api/ready', fakeApiModule);
vi.mock('../../../lib/api/system', fakeApiModule);
vi.mock('../../../lib/api/models', fakeApiModule);
vi.mock('../../../lib/api/history', fakeApiModule);
vi.mock('../../../lib/api/ledger', fakeApiModule);
vi.mock('../../../lib/events/listen', () => import('../../../test/fakeEventsModule'));
vi.mock('../../../lib/api/pickers', () => ({ pickDocs: vi.fn(), pickFolder: vi.fn() }));

const preview = (markdown: string): ReadyPreview => ({
  result: { path: '/d/a.hwpx', rel: 'a.hwpx', format: 'hwpx', status: 'ok', message: '', title: '공문', docNo: '', docDate: '', department: '', chunks: 1, tables: 0, chars: 10, pii: 0 },
  markdown,
  markdownCut: false,
  chunks: [],
  tables: [],
});

const toastTexts = () => screen.queryAllByRole('status').map((t) => t.textContent ?? '');
const tick = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
async function drop(paths: string[]) {
  await act(async () => emit(DRAG_DROP_EVENT, { type: 'drop', paths, position: null, folders: paths }));
  await tick();
}
const progress = (over: object) =>
  act(async () => emit(READY_PROGRESS_EVENT, { id: 'x', state: 'running', done: 0, total: 2, file: '', summary: null, error: null, ...over }));

beforeEach(() => {
  vi.useFakeTimers();
  resetApi();
  localStorage.clear();
  api.refreshModels.mockResolvedValue([]);
  api.autoPrepare.mockResolvedValue({ model_id: null, db_path: null, done: [], errors: [] });
  api.watchStatus.mockResolvedValue(null);
  api.readyDefaultOut.mockResolvedValue('/home/u/Velmora/AI_데이터');
  api.readyList.mockResolvedValue([
    ['/d/a.hwpx', 'a.hwpx'],
    ['/d/b.pdf', 'b.pdf'],
  ]);
  api.readyPreview.mockResolvedValue(preview('# 공문'));
  api.readyRun.mockResolvedValue('ok');
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('AI-ready page', () => {
  it('lists a folder dropped twice once and previews the first document 200 ms later', async () => {
    renderInApp(<ReadyPage />);
    await drop(['/d']);
    await drop(['/d']);
    expect(api.readyList).toHaveBeenLastCalledWith(['/d']);
    expect(screen.getAllByTitle('/d')).toHaveLength(1);
    expect(api.readyPreview).not.toHaveBeenCalled();
    await tick(PREVIEW_DELAY_MS);
    expect(api.readyPreview).toHaveBeenCalledWith('/d/a.hwpx', { mask: true, pseudonym: false, chunkTokens: 1000 });
    expect(screen.getByTestId('ready-preview')).toHaveTextContent('# 공문');
    expect(screen.getByRole('button', { name: '모두 변환해 저장 (2개)' })).toBeEnabled();
  });

  it('takes folders and the documents it reads, and names the files it left out', async () => {
    renderInApp(<ReadyPage />);
    const dropFiles = async (paths: string[], folders: string[]) => {
      await act(async () => emit(DRAG_DROP_EVENT, { type: 'drop', paths, position: null, folders }));
      await tick();
    };
    await dropFiles(['/d', '/e/보고서.docx', '/e/a.HWP'], ['/d']);
    expect(api.readyList).toHaveBeenLastCalledWith(['/d', '/e/a.HWP']);
    expect(toastTexts()).toContain('1개 파일은 넣지 않았어요보고서.docx — 한글(HWP·HWPX)·PDF·엑셀·글 파일만 읽어요');
    await dropFiles(['/e/b.docx'], []);
    expect(toastTexts()).toContain('한글(HWP·HWPX)·PDF·엑셀·글 파일이나 폴더를 넣어 주세요넣지 않은 파일: b.docx');
    expect(api.readyList).toHaveBeenCalledTimes(1);
  });

  it('asks for one preview for two quick option changes and drops an older reply', async () => {
    renderInApp(<ReadyPage />);
    await drop(['/d']);
    await tick(PREVIEW_DELAY_MS);
    let answerOld: (p: ReadyPreview) => void = () => undefined;
    api.readyPreview.mockImplementationOnce(() => new Promise((r) => (answerOld = r)));
    fireEvent.change(screen.getByRole('combobox', { name: '카드 크기' }), { target: { value: '500' } });
    await tick(PREVIEW_DELAY_MS);
    api.readyPreview.mockResolvedValueOnce(preview('# 새 카드'));
    fireEvent.change(screen.getByRole('combobox', { name: '카드 크기' }), { target: { value: '2000' } });
    await tick(100);
    fireEvent.click(screen.getByRole('checkbox', { name: '개인정보 가리기 (권장)' }));
    await tick(PREVIEW_DELAY_MS);
    expect(api.readyPreview).toHaveBeenCalledTimes(3);
    expect(api.readyPreview).toHaveBeenLastCalledWith('/d/a.hwpx', { mask: false, pseudonym: false, chunkTokens: 2000 });
    await act(async () => answerOld(preview('# 옛 카드')));
    expect(screen.getByTestId('ready-preview')).toHaveTextContent('# 새 카드');
    expect(JSON.parse(localStorage.getItem('velmora.ready.options') ?? '{}')).toStrictEqual({ mask: false, pseudonym: false, chunkTokens: 2000 });
  });

  it('runs into no folder of its own when none is known, follows its events only and says how it ended', async () => {
    api.readyDefaultOut.mockRejectedValue(new Error('저장 폴더를 찾지 못했어요'));
    vi.setSystemTime(1_700_000_000_000);
    renderInApp(<ReadyPage />);
    await drop(['/d']);
    fireEvent.click(screen.getByRole('button', { name: '모두 변환해 저장 (2개)' }));
    await tick();
    const id = 'ready-1700000000000';
    expect(api.readyRun).toHaveBeenCalledWith(id, ['/d'], { mask: true, pseudonym: false, chunkTokens: 1000 }, null);
    expect(screen.getByTestId('ready-progress')).toHaveTextContent('변환 중 0 / 2개');
    await progress({ id: 'ready-old', done: 1, file: 'zzz' });
    expect(screen.getByTestId('ready-progress')).toHaveTextContent('변환 중 0 / 2개');
    await progress({ id, done: 1, file: 'b.pdf' });
    expect(screen.getByTestId('ready-progress')).toHaveTextContent('변환 중 1 / 2개 b.pdf');
    const files = [
      { ...preview('').result, path: '/d/a.hwpx', status: 'ok' },
      { ...preview('').result, path: '/d/b.pdf', rel: 'b.pdf', status: 'error', message: 'x' },
    ];
    await progress({ id, state: 'done', done: 2, summary: { outDir: '/o/job', files, ok: 1, skipped: 0, failed: 1, chunks: 4, tables: 1, pii: 0 } });
    expect(screen.queryByTestId('ready-progress')).toBeNull();
    expect(screen.getByTestId('ready-run-summary')).toHaveTextContent('문서 1개 변환 · AI 질문용 카드 4 · 표 1 · 1개는 못 함 (목록.xlsx)');
    expect(toastTexts()).toContain('문서 1개를 AI 데이터로 만들었어요AI 질문용 카드 4개 · 표 1개');
    expect(screen.getByText('못 읽음')).toBeInTheDocument();

    await tick(RESTART_PAUSE_MS);
    fireEvent.click(screen.getByRole('button', { name: '모두 변환해 저장 (2개)' }));
    await tick();
    const second = api.readyRun.mock.lastCall?.[0] ?? '';
    await progress({ id: second, state: 'stopped', done: 1 });
    expect(toastTexts()).toContain('멈췄어요1 / 2개까지 했어요');
    await tick(RESTART_PAUSE_MS);
    fireEvent.click(screen.getByRole('button', { name: '모두 변환해 저장 (2개)' }));
    await tick();
    await progress({ id: api.readyRun.mock.lastCall?.[0] ?? '', state: 'error', error: '쓰지 못했어요' });
    expect(toastTexts()).toContain('변환하지 못했어요쓰지 못했어요');
  });

  it('keeps the start button off for a second after a stop and says the run stopped, with what it left undone', async () => {
    renderInApp(<ReadyPage />);
    await drop(['/d']);
    fireEvent.click(screen.getByRole('button', { name: '모두 변환해 저장 (2개)' }));
    await tick();
    const id = api.readyRun.mock.lastCall?.[0] ?? '';
    await progress({ id, done: 1, file: 'b.pdf' });
    const files = [{ ...preview('').result, path: '/d/a.hwpx', status: 'ok' }];
    await progress({ id, state: 'stopped', done: 1, summary: { outDir: '/o/job', files, ok: 1, skipped: 0, failed: 0, chunks: 3, tables: 0, pii: 0 } });

    // A second stop click lands where the start button now is.
    const start = screen.getByRole('button', { name: '모두 변환해 저장 (2개)' });
    expect(start).toBeDisabled();
    fireEvent.click(start);
    await tick(RESTART_PAUSE_MS - 1);
    expect(api.readyRun).toHaveBeenCalledTimes(1);
    const banner = screen.getByTestId('ready-run-summary');
    expect(banner).toHaveTextContent('멈췄어요 · 1 / 2개까지 했어요');
    expect(banner).toHaveTextContent('문서 1개 변환 · AI 질문용 카드 3 · 표 0 · 1개는 변환 안 함 (목록.xlsx)');
    expect(banner.className).not.toMatch(/emerald/);

    await tick(1);
    expect(start).toBeEnabled();
    fireEvent.click(start);
    await tick();
    expect(api.readyRun).toHaveBeenCalledTimes(2);
    expect(screen.queryByTestId('ready-run-summary')).toBeNull();
  });

  it('clears the progress when the run cannot start', async () => {
    api.readyRun.mockRejectedValue(new Error('이미 변환 중이에요'));
    renderInApp(<ReadyPage />);
    await drop(['/d']);
    fireEvent.click(screen.getByRole('button', { name: '모두 변환해 저장 (2개)' }));
    await tick();
    expect(api.readyRun.mock.lastCall?.[3]).toBe('/home/u/Velmora/AI_데이터');
    expect(screen.queryByTestId('ready-progress')).toBeNull();
    expect(toastTexts()).toContain('시작하지 못했어요이미 변환 중이에요');
  });
});
