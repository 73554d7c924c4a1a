import { act, render, renderHook, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, resetApi } from '../../../test/fakeApiModule';
import { emit } from '../../../test/fakeEventsModule';
import { deferred, model } from '../../../test/models';
import type { AutoPrepareResult, ModelInfo } from '../../api/models';
import type { WatchStatus } from '../../api/ledger';
import { editionTable } from '../../edition';
import { CommandError } from '../../ipc/invoke';
import { AppProvider, useApp } from '../AppProvider';

const { fakeApiModule } = await vi.hoisted(() => import('../../../test/fakeApiModule'));
vi.mock('../../api/models', fakeApiModule);
vi.mock('../../api/history', fakeApiModule);
vi.mock('../../api/ledger', fakeApiModule);
vi.mock('../../events/listen', () => import('../../../test/fakeEventsModule'));
vi.mock('../../api/pickers', () => ({ openDb: vi.fn(), newDb: vi.fn() }));

const pickers = await import('../../api/pickers');

function wrapper({ children }: { children: ReactNode }) {
  return <AppProvider>{children}</AppProvider>;
}

const prepared = (over: Partial<AutoPrepareResult> = {}): AutoPrepareResult => ({
  model_id: null,
  db_path: null,
  done: [],
  errors: [],
  ...over,
});

beforeEach(() => {
  resetApi();
  api.watchStatus.mockResolvedValue(null);
  api.refreshModels.mockResolvedValue([]);
  api.autoPrepare.mockResolvedValue(prepared());
});

afterEach(() => {
  vi.useRealTimers();
});

describe('start-up replies', () => {
  it('lets auto_prepare move the selection when the model list came first', async () => {
    const list = deferred<ModelInfo[]>();
    const prep = deferred<AutoPrepareResult>();
    api.refreshModels.mockReturnValue(list.promise);
    api.autoPrepare.mockReturnValue(prep.promise);
    const { result } = renderHook(() => useApp(), { wrapper });
    expect(result.current.loadingModel).toBe(true);

    await act(async () => list.resolve([model('a'), model('yolox_s'), model('b')]));
    expect(result.current.selectedId).toBe('yolox_s');
    await act(async () => prep.resolve(prepared({ model_id: 'b', db_path: '/home/u/velmora.db', done: ['모델 b', 'DB'] })));

    expect(result.current.selectedId).toBe('b');
    expect(result.current.loadedId).toBe('b');
    expect(result.current.loaded?.model_id).toBe('b');
    expect(result.current.dbPath).toBe('/home/u/velmora.db');
    expect(result.current.loadingModel).toBe(false);
    expect(result.current.toasts.map((t) => [t.kind, t.title, t.desc])).toStrictEqual([
      ['success', '준비 완료 — 바로 쓰실 수 있어요', '모델 b · DB'],
    ]);
  });

  it('keeps the prepared model selected when auto_prepare answered first', async () => {
    const list = deferred<ModelInfo[]>();
    const prep = deferred<AutoPrepareResult>();
    api.refreshModels.mockReturnValue(list.promise);
    api.autoPrepare.mockReturnValue(prep.promise);
    const { result } = renderHook(() => useApp(), { wrapper });

    await act(async () => prep.resolve(prepared({ model_id: 'b', errors: ['DB 없음'] })));
    expect(result.current.selectedId).toBe('b');
    expect(result.current.loaded).toBeNull();
    await act(async () => list.resolve([model('a'), model('yolox_s'), model('b')]));

    expect(result.current.selectedId).toBe('b');
    expect(result.current.loaded?.model_id).toBe('b');
    expect(result.current.toasts.map((t) => [t.kind, t.title, t.desc])).toStrictEqual([
      ['error', '자동 준비 일부 실패', 'DB 없음'],
    ]);
  });

  it('shows a loaded model of a category the edition does not offer as not loaded', async () => {
    api.refreshModels.mockResolvedValue([model('ocr_korean', { category: 'ocr' }), model('yolox_s')]);
    api.autoPrepare.mockResolvedValue(prepared({ model_id: 'ocr_korean' }));
    const { result } = renderHook(() => useApp(), { wrapper });
    await waitFor(() => expect(result.current.loadingModel).toBe(false));
    await waitFor(() => expect(result.current.models).toHaveLength(1));
    expect(result.current.loadedId).toBe('ocr_korean');
    expect(result.current.loaded).toBeNull();
  });

  // The document editions list only OCR models while the preparation loads the people detector.
  describe('in an edition that does not list the prepared model', () => {
    const doc = editionTable['doc'];
    const docWrapper = ({ children }: { children: ReactNode }) => <AppProvider edition={doc}>{children}</AppProvider>;
    const ocrList = [model('ocr_cls', { category: 'ocr', files_ready: false }), model('ocr_korean', { category: 'ocr' }), model('yolox_s')];

    it.each([
      ['the model list first', true],
      ['the preparation first', false],
    ])('selects the edition default and shows nothing loaded, %s', async (_, listFirst) => {
      const list = deferred<ModelInfo[]>();
      const prep = deferred<AutoPrepareResult>();
      api.refreshModels.mockReturnValue(list.promise);
      api.autoPrepare.mockReturnValue(prep.promise);
      const { result } = renderHook(() => useApp(), { wrapper: docWrapper });
      const replies = [() => list.resolve(ocrList), () => prep.resolve(prepared({ model_id: 'yolox_s' }))];
      for (const reply of listFirst ? replies : replies.reverse()) await act(async () => reply());

      expect(result.current.models.map((m) => m.model_id)).toStrictEqual(['ocr_cls', 'ocr_korean']);
      expect(result.current.selectedId).toBe('ocr_korean');
      expect(result.current.loadedId).toBe('yolox_s');
      expect(result.current.loaded).toBeNull();
    });

    it('loads the chosen model for the first reading once the start-up replies are in', async () => {
      const prep = deferred<AutoPrepareResult>();
      api.refreshModels.mockResolvedValue(ocrList);
      api.autoPrepare.mockReturnValue(prep.promise);
      api.loadModel.mockResolvedValue(model('ocr_korean', { category: 'ocr' }));
      const { result } = renderHook(() => useApp(), { wrapper: docWrapper });
      let ready: Promise<boolean> = Promise.resolve(false);
      act(() => {
        ready = result.current.ensureModel();
      });
      await act(async () => prep.resolve(prepared({ model_id: 'yolox_s' })));
      expect(await ready).toBe(true);
      expect(api.loadModel).toHaveBeenCalledWith('ocr_korean');
      expect(result.current.loaded?.model_id).toBe('ocr_korean');

      // Loaded: no second load.
      await act(async () => {
        expect(await result.current.ensureModel()).toBe(true);
      });
      expect(api.loadModel).toHaveBeenCalledTimes(1);
    });

    it('keeps a model the user loaded while the preparation still ran', async () => {
      const prep = deferred<AutoPrepareResult>();
      api.refreshModels.mockResolvedValue(ocrList);
      api.autoPrepare.mockReturnValue(prep.promise);
      api.loadModel.mockResolvedValue(model('ocr_korean', { category: 'ocr' }));
      const { result } = renderHook(() => useApp(), { wrapper: docWrapper });
      await waitFor(() => expect(result.current.selectedId).toBe('ocr_korean'));
      await act(async () => {
        await result.current.loadModel();
      });
      await act(async () => prep.resolve(prepared({ model_id: 'yolox_s' })));
      expect(result.current.loadedId).toBe('ocr_korean');
      expect(result.current.selectedId).toBe('ocr_korean');
    });
  });

  it('ignores failed start-up requests without a notification, but reports a failed model list', async () => {
    api.watchStatus.mockRejectedValue(new CommandError('x'));
    api.autoPrepare.mockRejectedValue(new CommandError('y'));
    api.refreshModels.mockRejectedValue(new CommandError('models 폴더 읽기 실패'));
    const { result } = renderHook(() => useApp(), { wrapper });
    await waitFor(() => expect(result.current.loadingModel).toBe(false));
    await waitFor(() => expect(result.current.toasts).toHaveLength(1));
    expect(result.current.toasts[0]).toMatchObject({ kind: 'error', title: '모델 목록 조회 실패', desc: 'models 폴더 읽기 실패' });
    expect(result.current.watch).toBeNull();
  });

  it('takes every watch-update as the watch status and a ledger change', async () => {
    const idle: WatchStatus = { running: false, dir: '/in', publish_dir: null, processed: 0, failed: 0, blocked: '', recent: [] };
    api.watchStatus.mockResolvedValue(idle);
    const { result } = renderHook(() => useApp(), { wrapper });
    await waitFor(() => expect(result.current.watch).toStrictEqual(idle));
    act(() => emit('watch-update', { ...idle, running: true, processed: 2 }));
    act(() => emit('watch-update', { ...idle, running: true, processed: 3, recent: ['a.jpg 등록'] }));
    expect(result.current.watch).toStrictEqual({ ...idle, running: true, processed: 3, recent: ['a.jpg 등록'] });
    expect(result.current.ledgerVersion).toBe(2);
    // A payload that does not read as a status replaces the old one all the same.
    act(() => emit('watch-update', { running: true, dir: '/in' }));
    expect(result.current.watch).toBeNull();
    expect(result.current.ledgerVersion).toBe(3);
  });
});

describe('notifications', () => {
  it('shows at most four and lets each leave after 4 s, errors after 8 s, from its own start', async () => {
    vi.useFakeTimers();
    const { result } = renderHook(() => useApp(), { wrapper });
    await act(async () => undefined);
    act(() => {
      result.current.notify('success', 'one');
      result.current.notify('error', 'two');
    });
    act(() => vi.advanceTimersByTime(1000));
    act(() => {
      result.current.notify('info', 'three');
      result.current.notify('success', 'four');
      result.current.notify('error', 'five');
    });
    const titles = () => result.current.toasts.map((t) => t.title);
    expect(titles()).toStrictEqual(['two', 'three', 'four', 'five']);
    expect(result.current.toasts.map((t) => t.id)).toStrictEqual([2, 3, 4, 5]);
    act(() => vi.advanceTimersByTime(3000)); // 4 s after "one", 3 s after "three"
    expect(titles()).toStrictEqual(['two', 'three', 'four', 'five']);
    act(() => vi.advanceTimersByTime(1000)); // "three" and "four" at 4 s
    expect(titles()).toStrictEqual(['two', 'five']);
    act(() => vi.advanceTimersByTime(3000)); // "two" at 8 s
    expect(titles()).toStrictEqual(['five']);
    act(() => vi.advanceTimersByTime(1000)); // "five" at 8 s
    expect(titles()).toStrictEqual([]);
  });

  it('dismisses by id; an id no longer shown changes nothing', async () => {
    const { result } = renderHook(() => useApp(), { wrapper });
    await act(async () => undefined);
    act(() => result.current.notify('info', 'a'));
    const id = result.current.toasts[0]?.id ?? -1;
    act(() => result.current.dismiss(id));
    act(() => result.current.dismiss(id));
    expect(result.current.toasts).toStrictEqual([]);
  });
});

describe('actions', () => {
  it('loads the selected model, or answers false without a call when nothing is selected', async () => {
    const { result } = renderHook(() => useApp(), { wrapper });
    await waitFor(() => expect(result.current.loadingModel).toBe(false));
    let answer = true;
    await act(async () => {
      answer = await result.current.loadModel();
    });
    expect(answer).toBe(false);
    expect(api.loadModel).not.toHaveBeenCalled();

    api.loadModel.mockResolvedValue(model('yolox_s', { name: 'YOLOX-S', input_width: 640, input_height: 640 }));
    act(() => result.current.setSelectedId('yolox_s'));
    await act(async () => {
      answer = await result.current.loadModel();
    });
    expect(answer).toBe(true);
    expect(api.loadModel).toHaveBeenCalledWith('yolox_s');
    expect(result.current.loadedId).toBe('yolox_s');
    expect(result.current.toasts.at(-1)).toMatchObject({
      kind: 'success',
      title: 'YOLOX-S 로드 완료',
      desc: '640×640 입력 · 추론 준비됨',
    });

    api.loadModel.mockRejectedValue(new CommandError('모델 파일이 없습니다: x.onnx\n폴더: /m'));
    await act(async () => {
      answer = await result.current.loadModel('other');
    });
    expect(answer).toBe(false);
    expect(result.current.loadedId).toBe('yolox_s');
    expect(result.current.toasts.at(-1)).toMatchObject({ kind: 'error', title: '모델 로드 실패', desc: '모델 파일이 없습니다: x.onnx\n폴더: /m' });
    expect(result.current.loadingModel).toBe(false);
  });

  it('connects a database through the pickers', async () => {
    const { result } = renderHook(() => useApp(), { wrapper });
    await act(async () => undefined);
    vi.mocked(pickers.openDb).mockResolvedValue(null);
    let answer = true;
    await act(async () => {
      answer = await result.current.connectDb('open');
    });
    expect(answer).toBe(false);
    expect(api.initDb).not.toHaveBeenCalled();

    vi.mocked(pickers.newDb).mockResolvedValue('/home/u/Velmora/velmora.db');
    api.initDb.mockResolvedValue('ok');
    await act(async () => {
      answer = await result.current.connectDb('anything');
    });
    expect(answer).toBe(true);
    expect(api.initDb).toHaveBeenCalledWith('/home/u/Velmora/velmora.db');
    expect(result.current.dbPath).toBe('/home/u/Velmora/velmora.db');
    expect(result.current.toasts.at(-1)).toMatchObject({ title: 'DB 연결됨', desc: '/home/u/Velmora/velmora.db' });
  });

  it('publishes the ledger after a change only with a publish folder, and stores that folder', async () => {
    const { result } = renderHook(() => useApp(), { wrapper });
    await act(async () => undefined);
    act(() => result.current.ledgerChanged());
    expect(result.current.ledgerVersion).toBe(1);
    expect(api.ledgerPublish).not.toHaveBeenCalled();

    act(() => result.current.setPublishDir('/share'));
    expect(localStorage.getItem('velmora.publishDir')).toBe('/share');
    api.ledgerPublish.mockRejectedValue(new CommandError('쓰기 실패'));
    act(() => result.current.ledgerChanged());
    expect(api.ledgerPublish).toHaveBeenCalledWith('/share');
    await waitFor(() => expect(result.current.toasts.at(-1)).toMatchObject({ title: 'Excel·HTML 자동 갱신 실패', desc: '쓰기 실패' }));

    act(() => result.current.setPublishDir(''));
    expect(result.current.publishDir).toBeNull();
    expect(localStorage.getItem('velmora.publishDir')).toBeNull();
  });

  it('refuses useApp outside the provider', () => {
    function Bare() {
      useApp();
      return null;
    }
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<Bare />)).toThrow('useApp must be used inside AppProvider');
    expect(screen.queryByText('x')).toBeNull();
  });
});
