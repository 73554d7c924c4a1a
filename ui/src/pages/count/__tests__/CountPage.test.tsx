import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastStack } from '../../../components/ToastStack';
import type { CountLine } from '../../../lib/api/counter';
import { IPCAM_FRAME_EVENT, IPCAM_STATUS_EVENT, type CameraConfig, type IpcamFrame } from '../../../lib/api/ipcam';
import { editionTable, pickEdition } from '../../../lib/edition';
import { AppProvider, useApp } from '../../../lib/store/AppProvider';
import { api, resetApi } from '../../../test/fakeApiModule';
import { emit } from '../../../test/fakeEventsModule';
import { model } from '../../../test/models';
import { CountPage } from '../CountPage';
import { localDate } from '../countRules';

const { fakeApiModule } = await vi.hoisted(() => import('../../../test/fakeApiModule'));
vi.mock('../../../lib/api/counter', fakeApiModule);
vi.mock('../../../lib/api/ipcam', fakeApiModule);
vi.mock('../../../lib/api/models', fakeApiModule);
vi.mock('../../../lib/api/history', fakeApiModule);
vi.mock('../../../lib/api/ledger', fakeApiModule);
vi.mock('../../../lib/events/listen', () => import('../../../test/fakeEventsModule'));
vi.mock('../../../lib/api/pickers', () => ({ pickVideo: vi.fn(), saveAs: vi.fn() }));
const pickers = await import('../../../lib/api/pickers');

const door: CameraConfig = { id: 'cam-door', name: '입구', url: 'rtsp://admin:pw@10.0.0.2/live' };
const back: CameraConfig = { id: 'cam-back', name: '뒷문', url: '/videos/back.mp4' };
const line: CountLine = { x1: 0.1, y1: 0.5, x2: 0.9, y2: 0.5, flip: false };
const hours = (at: Record<number, number>) => Array.from({ length: 24 }, (_, h) => at[h] ?? 0);
const today = () => localDate(new Date());

function frame(id: string, inn: number): IpcamFrame {
  return {
    id,
    image: 'AAAA',
    width: 640,
    height: 360,
    ms: 9,
    fps: 6.04,
    detections: [],
    predictions: null,
    count: { date: today(), inn, out: 1, visible: 3, hourlyIn: hours({ 9: inn }), line, replay: false },
  };
}

function Toasts() {
  const { toasts, dismiss } = useApp();
  return <ToastStack toasts={toasts} onDismiss={dismiss} />;
}

async function renderPage({ category = 'object_detection', running = [] as string[] } = {}) {
  api.refreshModels.mockResolvedValue([model('yolox_s', { category })]);
  api.autoPrepare.mockResolvedValue({ model_id: 'yolox_s', db_path: null, done: [], errors: [] });
  api.ipcamRunning.mockResolvedValue(running);
  render(
    <AppProvider edition={pickEdition(editionTable, 'full')}>
      <CountPage />
      <Toasts />
    </AppProvider>,
  );
  await act(async () => undefined);
}

const toastTexts = () => screen.queryAllByRole('status').map((t) => t.textContent ?? '');
const tile = (label: string) => screen.getByText(label).parentElement?.textContent ?? '';

beforeEach(() => {
  resetApi();
  api.watchStatus.mockResolvedValue(null);
  api.ipcamList.mockResolvedValue([door, back]);
  api.countLineGet.mockResolvedValue(null);
  api.countDays.mockResolvedValue([]);
  api.ipcamSave.mockResolvedValue(null);
  api.ipcamStop.mockResolvedValue(true);
  api.countLineSet.mockResolvedValue(null);
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('count page', () => {
  it('shows today\'s saved counts of the first camera until a frame of it arrives, and keeps that frame after a stop', async () => {
    api.countLineGet.mockResolvedValue(line);
    api.countDays.mockResolvedValue([{ date: today(), inn: hours({ 9: 3, 14: 1 }), out: hours({ 9: 2 }) }]);
    await renderPage({ running: ['cam-door'] });
    expect(api.countLineGet).toHaveBeenCalledWith('cam-door');
    expect(api.countDays).toHaveBeenCalledWith('cam-door', today(), today());
    expect(tile('들어옴')).toBe('들어옴4');
    expect(tile('나감')).toBe('나감2');
    expect(screen.getByTitle('14시 1명')).toBeInTheDocument();

    await act(async () => emit(IPCAM_FRAME_EVENT, frame('cam-back', 50)));
    expect(tile('들어옴')).toBe('들어옴4');  // another camera's frame
    await act(async () => emit(IPCAM_FRAME_EVENT, frame('cam-door', 7)));
    expect(tile('들어옴')).toBe('들어옴7');
    expect(screen.getByText('지금 화면에 보이는 사람 3명')).toBeInTheDocument();
    expect(screen.getByTestId('count-status')).toHaveTextContent('6.0 fps');
    expect(screen.queryByText(/시험 동영상을 다시 재생하는 중/)).toBeNull();
    // A test video looping after its first pass: its counts stay, and the page says why.
    const replayed = frame('cam-door', 7);
    if (replayed.count) replayed.count.replay = true;
    await act(async () => emit(IPCAM_FRAME_EVENT, replayed));
    expect(tile('들어옴')).toBe('들어옴7');
    expect(screen.getByRole('status')).toHaveTextContent('시험 동영상을 다시 재생하는 중이에요');

    fireEvent.click(screen.getByRole('button', { name: '멈추기' }));
    await act(async () => undefined);
    expect(api.ipcamStop).toHaveBeenCalledWith('cam-door');
    expect(screen.getByRole('button', { name: '세기 시작' })).toBeInTheDocument();
    expect(screen.getByAltText('카메라 영상')).toHaveAttribute('src', 'data:image/jpeg;base64,AAAA');
    expect(tile('들어옴')).toBe('들어옴7');
  });

  it.each([
    ['a classification model', 'classification', line, '사람 찾기 모델을 먼저 불러 주세요모델 관리에서 YOLOX-s 를 로드하세요'],
    ['an OCR model', 'ocr', line, '사람 찾기 모델을 먼저 불러 주세요모델 관리에서 YOLOX-s 를 로드하세요'],
    ['no line', 'object_detection', null, '먼저 문턱 선을 그어 주세요[선 긋기] 를 누르고 영상 위 두 점을 눌러요'],
  ])('starting with %s calls nothing and says why', async (_, category, saved, toast) => {
    api.countLineGet.mockResolvedValue(saved);
    await renderPage({ category });
    fireEvent.click(screen.getByRole('button', { name: '세기 시작' }));
    await act(async () => undefined);
    expect(api.ipcamStart).not.toHaveBeenCalled();
    expect(toastTexts()).toContain(toast);
  });

  it('starts a camera that has a line at 8 frames a second and drops it from running on "error"', async () => {
    api.countLineGet.mockResolvedValue(line);
    api.ipcamStart.mockResolvedValue(null);
    await renderPage();
    fireEvent.click(screen.getByRole('button', { name: '세기 시작' }));
    await act(async () => undefined);
    expect(api.ipcamStart).toHaveBeenCalledWith('cam-door', door.url, 8);
    expect(toastTexts()).toContain('입구 세기 시작선을 넘는 사람을 세요. 다른 화면으로 가도 계속 세요');
    expect(screen.getByText('연결 중…')).toBeInTheDocument();
    await act(async () => emit(IPCAM_STATUS_EVENT, { id: 'cam-door', state: 'error', message: 'ffmpeg 실행 실패: x' }));
    expect(screen.getByRole('button', { name: '세기 시작' })).toBeInTheDocument();
    expect(screen.getByTestId('count-status')).toHaveTextContent('ffmpeg 실행 실패: x');
  });

  it('draws a line with two clicks on the picture, and tells only a running camera that the line changed', async () => {
    await renderPage({ running: ['cam-door'] });
    const picture = screen.getByTestId('count-picture');
    vi.spyOn(picture, 'getBoundingClientRect').mockReturnValue({ left: 100, top: 50, width: 400, height: 200 } as DOMRect);
    fireEvent.click(screen.getByRole('button', { name: '선 긋기' }));
    expect(screen.getByRole('button', { name: '시작점을 누르세요' })).toBeInTheDocument();
    fireEvent.click(picture, { clientX: 140, clientY: 150 });
    expect(screen.getByRole('button', { name: '끝점을 누르세요' })).toBeInTheDocument();
    fireEvent.click(picture, { clientX: 460, clientY: 150 });
    await act(async () => undefined);
    expect(api.countLineSet).toHaveBeenCalledWith('cam-door', { x1: 0.1, y1: 0.5, x2: 0.9, y2: 0.5, flip: false });
    expect(toastTexts()).toContain('선을 바꿨어요지금부터 새 선으로 세요');
    expect(screen.getByRole('button', { name: '선 다시 긋기' })).toBeInTheDocument();

    // The other camera is stopped: flipping its line says nothing.
    api.countLineGet.mockResolvedValue(line);
    fireEvent.click(screen.getByText('뒷문'));
    await act(async () => undefined);
    const before = toastTexts().length;
    fireEvent.click(screen.getByRole('button', { name: '방향 바꾸기' }));
    await act(async () => undefined);
    expect(api.countLineSet).toHaveBeenLastCalledWith('cam-back', { ...line, flip: true });
    expect(toastTexts()).toHaveLength(before);
  });

  it('stops a running camera before deleting it, and keeps the changed list on screen when saving it fails', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    api.ipcamSave.mockRejectedValue(new Error('디스크 오류'));
    await renderPage({ running: ['cam-door'] });
    fireEvent.click(screen.getAllByTitle('카메라 지우기')[0] as HTMLElement);
    await act(async () => undefined);
    expect(window.confirm).toHaveBeenCalledWith('입구 을(를) 지울까요? 기록은 남아요');
    expect(api.ipcamStop).toHaveBeenCalledWith('cam-door');
    expect(api.ipcamSave).toHaveBeenCalledWith([back]);
    expect(api.ipcamStop.mock.invocationCallOrder[0]).toBeLessThan(api.ipcamSave.mock.invocationCallOrder[0] ?? 0);
    expect(toastTexts()).toContain('카메라 목록 저장 실패디스크 오류');
    expect(screen.queryByText('입구')).toBeNull();
  });

  it('adds a camera named after its video file, and exports every camera for the chosen range', async () => {
    api.ipcamList.mockResolvedValue([]);
    vi.mocked(pickers.pickVideo).mockResolvedValue('/videos/front door.mp4');
    vi.mocked(pickers.saveAs).mockResolvedValue('/out/손님수.xlsx');
    api.countExport.mockResolvedValue('/out/손님수.xlsx');
    await renderPage();
    expect(screen.getByText('카메라를 먼저 더해 주세요')).toBeInTheDocument();
    fireEvent.click(screen.getAllByRole('button', { name: '카메라 더하기' })[0] as HTMLElement);
    expect(screen.getByRole('button', { name: '더하기' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: '동영상 고르기' }));
    await act(async () => undefined);
    fireEvent.click(screen.getByRole('button', { name: '더하기' }));
    await act(async () => undefined);
    const saved = api.ipcamSave.mock.calls[0]?.[0] ?? [];
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject({ name: 'front door.mp4', url: '/videos/front door.mp4' });
    expect(saved[0]?.id).toMatch(/^cam-[0-9a-z]+-[0-9a-z]{4}$/);

    fireEvent.change(screen.getByLabelText('시작일'), { target: { value: '2026-11-01' } });
    fireEvent.click(screen.getAllByRole('button', { name: '엑셀로 내보내기' })[1] as HTMLElement);
    await act(async () => undefined);
    expect(pickers.saveAs).toHaveBeenCalledWith(`손님수_2026-11-01_${today()}.xlsx`, 'Excel', 'xlsx');
    expect(api.countExport).toHaveBeenCalledWith([[saved[0]?.id, 'front door.mp4']], '2026-11-01', today(), '/out/손님수.xlsx');
    expect(toastTexts()).toContain('엑셀로 저장했어요/out/손님수.xlsx');
  });
});
