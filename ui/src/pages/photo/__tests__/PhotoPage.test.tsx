import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { renderInApp } from '../../../test/renderInApp';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DRAG_DROP_EVENT } from '../../../lib/events/dragDrop';
import { useApp } from '../../../lib/store/AppProvider';
import type { Preset, PreviewResult } from '../../../lib/api/photo';
import { api, resetApi } from '../../../test/fakeApiModule';
import { emit } from '../../../test/fakeEventsModule';
import { samplePreset } from '../../../test/photo';
import { PhotoPage } from '../PhotoPage';
import { PREVIEW_DELAY_MS } from '../usePhotoPreview';

const { fakeApiModule } = await vi.hoisted(() => import('../../../test/fakeApiModule'));
vi.mock('../../../lib/api/photo', fakeApiModule);
vi.mock('../../../lib/api/system', fakeApiModule);
vi.mock('../../../lib/api/models', fakeApiModule);
vi.mock('../../../lib/api/history', fakeApiModule);
vi.mock('../../../lib/api/ledger', fakeApiModule);
vi.mock('../../../lib/events/listen', () => import('../../../test/fakeEventsModule'));
vi.mock('../../../lib/api/pickers', () => ({ pickFolder: vi.fn(), pickPhotos: vi.fn(), pickLogo: vi.fn() }));

const builtins: Preset[] = [
  samplePreset({ note: '정사각형' }),
  samplePreset({
    id: 'smartstore_detail',
    label: '상세 페이지 가로 860',
    width: 860,
    height: 0,
    mode: 'width',
    maxKb: 10000,
  }),
];

const reply = (quality: number): PreviewResult => ({
  dataUrl: `data:image/jpeg;base64,Q${quality}`,
  width: 1000,
  height: 1000,
  bytes: 204800,
  quality,
  overLimit: false,
  srcWidth: 3000,
  srcHeight: 1000,
  cropLoss: 0.6667,
  cropped: false,
  noSubject: null,
});

function renderPage() {
  return renderInApp(<PhotoPage />);
}

const toastTexts = () => screen.queryAllByRole('status').map((t) => t.textContent ?? '');
const stored = (key: string): unknown => JSON.parse(localStorage.getItem(key) ?? 'null');

async function drop(paths: string[], folders: string[] = []) {
  await act(async () => emit(DRAG_DROP_EVENT, { type: 'drop', paths, folders }));
}

beforeEach(() => {
  resetApi();
  api.photoPresets.mockResolvedValue(builtins);
  api.photoDefaultOut.mockResolvedValue('/home/u/Velmora/사진_최적화');
  api.readImageAsDataUrl.mockResolvedValue('data:image/jpeg;base64,SRC');
  api.refreshModels.mockResolvedValue([]);
  api.autoPrepare.mockResolvedValue({ model_id: null, db_path: null, done: [], errors: [] });
  api.watchStatus.mockResolvedValue(null);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('photo page', () => {
  it('previews a new photo at once, sends one preview for three quick quality changes, and drops stale replies', async () => {
    vi.useFakeTimers();
    const pending: ((v: PreviewResult) => void)[] = [];
    api.photoPreview.mockImplementation(() => new Promise((resolve) => pending.push(resolve)));
    renderPage();
    await act(() => vi.advanceTimersByTimeAsync(0));
    await drop(['/p/wide.jpg']);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(api.photoPreview).toHaveBeenCalledTimes(1);  // a chosen photo waits for nothing
    const slider = screen.getByRole('slider', { name: '화질' });
    for (const q of [70, 80, 90]) {
      fireEvent.change(slider, { target: { value: String(q) } });
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    expect(api.photoPreview).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS));
    expect(api.photoPreview).toHaveBeenCalledTimes(2);
    const [path, preset, options] = api.photoPreview.mock.calls[1] ?? [];
    expect(path).toBe('/p/wide.jpg');
    expect(preset).toMatchObject({ id: 'smartstore_main' });
    expect(options).toMatchObject({ quality: 90 });

    // A change while that call is out: its late reply is not shown, the newer one is.
    fireEvent.change(slider, { target: { value: '95' } });
    await act(() => vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS));
    expect(api.photoPreview).toHaveBeenCalledTimes(3);
    await act(async () => pending[0]?.(reply(88)));
    await act(async () => pending[1]?.(reply(90)));
    expect(screen.queryByAltText('결과')).toBeNull();
    await act(async () => pending[2]?.(reply(95)));
    expect(screen.getByAltText('결과')).toHaveAttribute('src', 'data:image/jpeg;base64,Q95');
    expect(screen.getByTestId('photo-result-facts')).toHaveTextContent(
      '결과1000×1000 · 200KB · 화질 95 · 용량 맞음· 자르면 67% 잘려서, 자르지 않고 줄여 넣었어요',
    );
    expect(screen.getByText('원본 3000×1000')).toBeInTheDocument();
  });

  it('opens with stored options laid over the defaults', async () => {
    localStorage.setItem('velmora.photo.options', '{"cutout": true}');
    renderPage();
    await screen.findByText('대표 이미지 1000×1000');
    expect(screen.getByRole('checkbox', { name: '배경 지우기 (누끼)' })).toBeChecked();
    expect(screen.getByRole('radio', { name: '흰 배경 (스마트스토어 대표 사진)' })).toBeChecked();
    expect(screen.getByRole('radio', { name: /자동 \(권장\)/ })).toBeChecked();
    expect(screen.getByRole('combobox', { name: '형식' })).toHaveValue('jpg');
    expect(screen.getByRole('checkbox', { name: '로고 넣기 (도용 막기)' })).not.toBeChecked();
    expect(stored('velmora.photo.options')).toStrictEqual({
      format: 'jpg',
      quality: 88,
      fill: 'white',
      smart: true,
      noCrop: false,
      autoFit: true,
      watermark: null,
      cutout: true,
      cutoutBg: 'white',
    });
    expect(screen.getByRole('button', { name: '모두 저장 (2개 규격)' })).toBeDisabled();
  });

  it('adds an own preset with free height and refuses one that is too narrow', async () => {
    renderPage();
    await screen.findByText('대표 이미지 1000×1000');
    fireEvent.change(screen.getByRole('textbox', { name: '이름' }), { target: { value: '' } });
    fireEvent.change(screen.getByRole('spinbutton', { name: '가로' }), { target: { value: '10' } });
    fireEvent.change(screen.getByRole('combobox', { name: '방식' }), { target: { value: 'width' } });
    expect(screen.getByRole('spinbutton', { name: '세로' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: '규격 더하기' }));
    await waitFor(() => expect(toastTexts().some((t) => t.includes('가로·세로를 16 이상으로 넣어 주세요'))).toBe(true));
    expect(stored('velmora.photo.custom')).toStrictEqual([]);

    fireEvent.change(screen.getByRole('spinbutton', { name: '가로' }), { target: { value: '500' } });
    fireEvent.click(screen.getByRole('button', { name: '규격 더하기' }));
    await screen.findByText('500×비율대로');
    expect(stored('velmora.photo.custom')).toMatchObject([
      { group: '직접 만든 규격', label: '500×비율대로', width: 500, height: 0, mode: 'width', maxKb: 0 },
    ]);
    expect(stored('velmora.photo.presets')).toHaveLength(3);

    fireEvent.click(screen.getByRole('button', { name: '500×비율대로 지우기' }));
    await waitFor(() => expect(screen.queryByText('500×비율대로')).toBeNull());
    expect(stored('velmora.photo.presets')).toStrictEqual(['smartstore_main', 'smartstore_detail']);
  });

  it('runs with the default folder, ignores other runs, shows progress and the summary', async () => {
    api.photoPreview.mockResolvedValue(reply(88));
    api.photoRun.mockResolvedValue('/home/u/Velmora/사진_최적화');
    renderPage();
    await screen.findByText('대표 이미지 1000×1000');
    await drop(['/p/a.jpg', '/p/folder'], ['/p/folder']);
    expect(screen.getByText('폴더는 저장할 때 안의 사진을 모두 처리해요')).toBeInTheDocument();
    await screen.findByText('/home/u/Velmora/사진_최적화');
    fireEvent.click(screen.getByRole('button', { name: '모두 저장 (2개 규격)' }));
    await waitFor(() => expect(api.photoRun).toHaveBeenCalledTimes(1));
    const [id, paths, presets, , out] = api.photoRun.mock.calls[0] ?? [];
    expect(id).toMatch(/^photo-\d+$/);
    expect(paths).toStrictEqual(['/p/a.jpg', '/p/folder']);
    expect(presets?.map((p) => p.id)).toStrictEqual(['smartstore_main', 'smartstore_detail']);
    expect(out).toBe('/home/u/Velmora/사진_최적화');
    expect(screen.getByText('만드는 중 0 / …장')).toBeInTheDocument();
    // What cannot change the running run is disabled, not silently ignored.
    expect(screen.getByRole('group', { name: '규격과 설정' })).toBeDisabled();
    expect(screen.getByRole('combobox', { name: '형식' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'a.jpg' })).toBeDisabled();

    await act(async () => emit('photo-progress', { id: 'photo-1', state: 'done', done: 9, total: 9, file: '', summary: null }));
    expect(screen.getByText('만드는 중 0 / …장')).toBeInTheDocument();
    await act(async () => emit('photo-progress', { id, state: 'running', done: 1, total: 3, file: 'a.jpg', summary: null }));
    expect(screen.getByText('만드는 중 1 / 3장')).toBeInTheDocument();
    api.photoStop.mockResolvedValue(true);
    fireEvent.click(screen.getByRole('button', { name: '멈추기' }));
    expect(api.photoStop).toHaveBeenCalledWith(id);
    // Until the run ends it shows that it is stopping, and a second press sends nothing.
    expect(screen.getByRole('button', { name: '멈추는 중…' })).toBeDisabled();
    await act(async () => emit('photo-progress', { id, state: 'running', done: 2, total: 3, file: 'b.jpg', summary: null }));
    expect(screen.getByText('멈추는 중 · 하던 사진만 마저 정리해요 2 / 3장')).toBeInTheDocument();
    await act(async () =>
      emit('photo-progress', {
        id,
        state: 'done',
        done: 3,
        total: 3,
        file: '',
        summary: {
          outDir: '/o',
          files: 3,
          made: 4,
          overLimit: 1,
          failed: [['b.heic', 'HEIC 안 됨']],
          noSubject: [['c.jpg', '주인공이 너무 작아요']],
        },
      }),
    );
    expect(screen.getByTestId('photo-summary')).toHaveTextContent('사진 3장 → 4개 만들었어요 · 1개는 용량을 다 못 줄였어요');
    expect(screen.getByText('b.heic: HEIC 안 됨')).toBeInTheDocument();
    expect(screen.getByText('c.jpg: 주인공이 너무 작아요 — 배경을 지우지 않고 원본으로 맞췄어요')).toBeInTheDocument();
    expect(toastTexts().some((t) => t.includes('사진 3장 → 4개 만들었어요') && t.includes('1장은 못 했어요 (아래 목록)'))).toBe(
      true,
    );
    expect(screen.getByRole('button', { name: '모두 저장 (2개 규격)' })).toBeEnabled();
    expect(screen.getByRole('combobox', { name: '형식' })).toBeEnabled();
  });

  it('says how far a stopped run got', async () => {
    api.photoPreview.mockResolvedValue(reply(88));
    api.photoRun.mockResolvedValue('/o');
    api.photoStop.mockResolvedValue(true);
    renderPage();
    await screen.findByText('대표 이미지 1000×1000');
    await drop(['/p/a.jpg'], []);
    fireEvent.click(screen.getByRole('button', { name: '모두 저장 (2개 규격)' }));
    await waitFor(() => expect(api.photoRun).toHaveBeenCalledTimes(1));
    const [id] = api.photoRun.mock.calls[0] ?? [];
    fireEvent.click(screen.getByRole('button', { name: '멈추기' }));
    const summary = { outDir: '/o', files: 6, made: 6, overLimit: 0, failed: [], noSubject: [] };
    await act(async () => emit('photo-progress', { id, state: 'stopped', done: 3, total: 6, file: '', summary }));
    expect(screen.getByTestId('photo-summary')).toHaveTextContent('멈춤 · 사진 6장 중 3장 → 6개 만들었어요');
    expect(toastTexts().some((t) => t.includes('멈췄어요') && t.includes('3 / 6장까지 했어요'))).toBe(true);
  });

  it('asks before "새로 시작" throws away photos not saved, and not after a finished run', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    api.photoPreview.mockResolvedValue(reply(88));
    api.photoRun.mockResolvedValue('/o');
    renderPage();
    await screen.findByText('대표 이미지 1000×1000');
    await drop(['/p/a.jpg']);
    fireEvent.click(screen.getByRole('button', { name: '새로 시작' }));
    expect(confirm).toHaveBeenCalledWith('저장하지 않은 사진이 있어요. 모두 비우고 처음부터 할까요?');
    expect(screen.getByTitle('/p/a.jpg')).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: '모두 저장 (2개 규격)' }));
    await waitFor(() => expect(api.photoRun).toHaveBeenCalledTimes(1));
    const [id] = api.photoRun.mock.calls[0] ?? [];
    const summary = { outDir: '/o', files: 1, made: 2, overLimit: 0, failed: [], noSubject: [] };
    await act(async () => emit('photo-progress', { id, state: 'done', done: 1, total: 1, file: '', summary }));
    fireEvent.click(screen.getByRole('button', { name: '새로 시작' }));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(screen.queryByTitle('/p/a.jpg')).toBeNull();
    confirm.mockRestore();
  });

  it('refuses dropped files that are not photos by name and keeps the rest', async () => {
    api.photoPreview.mockResolvedValue(reply(88));
    renderPage();
    await screen.findByText('대표 이미지 1000×1000');
    await drop(['/p/a.jpg', '/p/tool.py', '/p/사진.2024'], ['/p/사진.2024']);
    expect(toastTexts()).toContain('사진이 아닌 파일은 넣지 않았어요tool.py');
    expect(screen.getByTitle('/p/a.jpg')).toBeInTheDocument();
    expect(screen.getByTitle('/p/사진.2024')).toBeInTheDocument();
    expect(screen.queryByTitle('/p/tool.py')).toBeNull();
  });

  it('asks for the default folder again when the page is shown after the storage folder moved', async () => {
    function Switcher() {
      const { setPage } = useApp();
      return (
        <>
          <button onClick={() => setPage('settings')}>시스템</button>
          <button onClick={() => setPage('photo')}>사진</button>
        </>
      );
    }
    api.photoPreview.mockResolvedValue(reply(88));
    renderInApp(
      <>
        <Switcher />
        <PhotoPage />
      </>,
    );
    await drop(['/p/a.jpg']);
    await screen.findByText('/home/u/Velmora/사진_최적화');
    fireEvent.click(screen.getByRole('button', { name: '시스템' }));
    api.photoDefaultOut.mockResolvedValue('/mnt/보관/사진_최적화');
    fireEvent.click(screen.getByRole('button', { name: '사진' }));
    await screen.findByText('/mnt/보관/사진_최적화');
  });

  it('sends null as the folder when the default is unknown, and reports a refused start', async () => {
    api.photoDefaultOut.mockRejectedValue(new Error('저장 폴더를 찾지 못했어요'));
    api.photoPreview.mockResolvedValue(reply(88));
    api.photoRun.mockRejectedValue(new Error('사진(JPG·PNG·WEBP·BMP·GIF·TIFF)을 찾지 못했어요'));
    renderPage();
    await screen.findByText('대표 이미지 1000×1000');
    await drop(['/p/empty'], ['/p/empty']);
    expect(screen.getByTestId('photo-out')).toHaveTextContent('…');
    fireEvent.click(screen.getByRole('button', { name: '모두 저장 (2개 규격)' }));
    await waitFor(() => expect(toastTexts().some((t) => t.includes('시작하지 못했어요'))).toBe(true));
    expect(api.photoRun.mock.calls[0]?.[4]).toBeNull();
    expect(screen.queryByTestId('photo-progress')).toBeNull();
  });
});
