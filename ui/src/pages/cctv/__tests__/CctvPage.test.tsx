import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastStack } from '../../../components/ToastStack';
import { IPCAM_FRAME_EVENT, IPCAM_STATUS_EVENT, type CameraConfig } from '../../../lib/api/ipcam';
import { editionTable, pickEdition } from '../../../lib/edition';
import { AppProvider, useApp } from '../../../lib/store/AppProvider';
import { api, resetApi } from '../../../test/fakeApiModule';
import { emit } from '../../../test/fakeEventsModule';
import { model } from '../../../test/models';
import { CctvPage } from '../CctvPage';

const { fakeApiModule } = await vi.hoisted(() => import('../../../test/fakeApiModule'));
vi.mock('../../../lib/api/ipcam', fakeApiModule);
vi.mock('../../../lib/api/results', fakeApiModule);
vi.mock('../../../lib/api/system', fakeApiModule);
vi.mock('../../../lib/api/models', fakeApiModule);
vi.mock('../../../lib/api/history', fakeApiModule);
vi.mock('../../../lib/api/ledger', fakeApiModule);
vi.mock('../../../lib/events/listen', () => import('../../../test/fakeEventsModule'));
vi.mock('../../../lib/api/pickers', () => ({ pickFfmpeg: vi.fn(), pickVideo: vi.fn() }));
const pickers = await import('../../../lib/api/pickers');

const gate: CameraConfig = { id: 'cam-gate', name: '정문', url: 'rtsp://admin:pw@10.0.0.2:554/live' };
const store: CameraConfig = { id: 'cam-store', name: '창고', url: '/videos/store.mp4' };

function Toasts() {
  const { toasts, dismiss } = useApp();
  return <ToastStack toasts={toasts} onDismiss={dismiss} />;
}

async function renderPage({ category = 'object_detection', installed = true, running = [] as string[] } = {}) {
  api.refreshModels.mockResolvedValue([model('yolox_s', { category, name: 'YOLOX-s' })]);
  api.autoPrepare.mockResolvedValue({ model_id: 'yolox_s', db_path: null, done: [], errors: [] });
  api.ipcamAddonStatus.mockResolvedValue({ installed, ffmpeg_path: installed ? '/usr/bin/ffmpeg' : null, addon_dir: '/a' });
  api.ipcamRunning.mockResolvedValue(running);
  render(
    <AppProvider edition={pickEdition(editionTable, 'full')}>
      <CctvPage />
      <Toasts />
    </AppProvider>,
  );
  await act(async () => undefined);
}

const toastTexts = () => screen.queryAllByRole('status').map((t) => t.textContent ?? '');
const flush = () => act(async () => undefined);
const row = (name: string) => screen.getByText(name, { selector: 'div.truncate' }).closest('[role="listitem"]') as HTMLElement;

beforeEach(() => {
  resetApi();
  api.watchStatus.mockResolvedValue(null);
  api.ipcamList.mockResolvedValue([gate, store]);
  api.ipcamSave.mockResolvedValue(null);
  api.ipcamStart.mockResolvedValue(null);
  api.ipcamStop.mockResolvedValue(true);
  api.ipcamStopAll.mockResolvedValue(null);
});

afterEach(() => vi.restoreAllMocks());

describe('cctv page', () => {
  it('asks for the add-on before anything else and installs the chosen ffmpeg', async () => {
    vi.mocked(pickers.pickFfmpeg).mockResolvedValue('/usr/bin/ffmpeg');
    api.ipcamInstallAddon.mockResolvedValue({ installed: true, ffmpeg_path: '/x/ffmpeg', addon_dir: '/a' });
    await renderPage({ installed: false });
    expect(screen.queryByText('카메라 2대')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '확장팩 설치 (ffmpeg 선택)' }));
    await flush();
    expect(api.ipcamInstallAddon).toHaveBeenCalledWith('/usr/bin/ffmpeg');
    expect(toastTexts()).toContain('CCTV 확장팩 설치 완료이제 카메라를 추가하고 시작할 수 있습니다.');
    expect(screen.getByText('카메라 2대')).toBeInTheDocument();
  });

  it('lists cameras with their passwords hidden and starts one at the chosen speed', async () => {
    await renderPage();
    expect(within(row('정문')).getByText('rtsp://admin:***@10.0.0.2:554/live')).toBeInTheDocument();
    expect(within(row('창고')).getByText('동영상 · store.mp4')).toBeInTheDocument();
    fireEvent.change(screen.getByRole('combobox', { name: '분석 속도' }), { target: { value: '5' } });
    fireEvent.click(within(row('정문')).getByRole('button', { name: '시작' }));
    await flush();
    expect(api.ipcamStart).toHaveBeenCalledWith('cam-gate', gate.url, 5);
    expect(screen.getByText('1대 분석 중')).toBeInTheDocument();
    expect(screen.getByTestId('tile-badge')).toHaveTextContent('연결 중');
    await act(async () =>
      emit(IPCAM_FRAME_EVENT, { id: 'cam-gate', image: 'AA', width: 640, height: 360, ms: 12, fps: 7.96, detections: [{ x1: 0, y1: 0, x2: 0.5, y2: 0.5, class_id: 0, label: 'person', confidence: 0.9 }], predictions: null, count: null }),
    );
    await act(async () => emit(IPCAM_STATUS_EVENT, { id: 'cam-gate', state: 'live', message: null }));
    expect(screen.getByTestId('tile-badge')).toHaveTextContent('LIVE');
    expect(screen.getByText('8.0fps · 12ms')).toBeInTheDocument();
    expect(screen.getByText('person 1')).toBeInTheDocument();
  });

  it.each([
    ['an OCR model', 'ocr'],
  ])('starts nothing with %s', async (_, category) => {
    await renderPage({ category });
    fireEvent.click(within(row('정문')).getByRole('button', { name: '시작' }));
    await flush();
    expect(api.ipcamStart).not.toHaveBeenCalled();
    expect(toastTexts()).toContain('탐지·분류 모델을 먼저 로드하세요YOLOX-s(물체 탐지) 또는 ResNet50(분류)을 로드하세요.');
  });

  it('drops a camera whose ffmpeg failed from the running list and shows why', async () => {
    await renderPage({ running: ['cam-gate'] });
    expect(screen.getByText('1대 분석 중')).toBeInTheDocument();
    await act(async () => emit(IPCAM_STATUS_EVENT, { id: 'cam-gate', state: 'error', message: 'ffmpeg 실행 실패: x' }));
    expect(screen.getByText('목록은 이 PC 에서만 풀리게 암호화해 저장')).toBeInTheDocument();
    expect(within(row('정문')).getByText('ffmpeg 실행 실패: x')).toBeInTheDocument();
  });

  it('stops a running camera before the list without it is saved', async () => {
    await renderPage({ running: ['cam-gate'] });
    fireEvent.click(within(row('정문')).getByRole('button', { name: '삭제' }));
    await flush();
    expect(api.ipcamStop).toHaveBeenCalledWith('cam-gate');
    expect(api.ipcamSave).toHaveBeenCalledWith([store]);
    expect(api.ipcamStop.mock.invocationCallOrder[0]).toBeLessThan(api.ipcamSave.mock.invocationCallOrder[0] ?? 0);
  });

  it('adds a maker camera with the password hidden in the preview', async () => {
    await renderPage();
    fireEvent.click(screen.getByRole('button', { name: '추가' }));
    const form = screen.getByRole('group', { name: '카메라 추가' });
    fireEvent.change(within(form).getByRole('textbox', { name: 'IP' }), { target: { value: '192.168.0.64' } });
    fireEvent.change(within(form).getByLabelText('비밀번호'), { target: { value: 'secret' } });
    expect(within(form).getByTestId('address-preview')).toHaveTextContent('rtsp://admin:***@192.168.0.64:554/Streams/Channels/102');
    fireEvent.click(within(form).getByRole('button', { name: '등록' }));
    const saved = api.ipcamSave.mock.calls[0]?.[0] ?? [];
    expect(saved[2]).toMatchObject({ name: '하이크비전 192.168.0.64', url: 'rtsp://admin:secret@192.168.0.64:554/Streams/Channels/102' });
  });
});
