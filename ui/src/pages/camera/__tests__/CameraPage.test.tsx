import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastStack } from '../../../components/ToastStack';
import { editionTable, pickEdition } from '../../../lib/edition';
import { AppProvider, useApp } from '../../../lib/store/AppProvider';
import { api, resetApi } from '../../../test/fakeApiModule';
import { model } from '../../../test/models';
import { CameraPage } from '../CameraPage';

const { fakeApiModule } = await vi.hoisted(() => import('../../../test/fakeApiModule'));
vi.mock('../../../lib/api/camera', fakeApiModule);
vi.mock('../../../lib/api/results', fakeApiModule);
vi.mock('../../../lib/api/system', fakeApiModule);
vi.mock('../../../lib/api/models', fakeApiModule);
vi.mock('../../../lib/api/history', fakeApiModule);
vi.mock('../../../lib/api/ledger', fakeApiModule);
vi.mock('../../../lib/events/listen', () => import('../../../test/fakeEventsModule'));

function Frame() {
  const { toasts, dismiss, loadModel } = useApp();
  return (
    <>
      <button type="button" onClick={() => void loadModel('resnet50')}>
        다른 모델
      </button>
      <ToastStack toasts={toasts} onDismiss={dismiss} />
    </>
  );
}

const track = { stop: vi.fn(), getSettings: () => ({ width: 640, height: 480 }) };
const stream = { getTracks: () => [track], getVideoTracks: () => [track] };
const getUserMedia = vi.fn();

async function renderPage(category: string) {
  api.refreshModels.mockResolvedValue([model('yolox_s', { category, name: 'YOLOX-s' }), model('resnet50', { category: 'classification', name: 'ResNet50' })]);
  api.autoPrepare.mockResolvedValue({ model_id: 'yolox_s', db_path: null, done: [], errors: [] });
  render(
    <AppProvider edition={pickEdition(editionTable, 'full')}>
      <CameraPage />
      <Frame />
    </AppProvider>,
  );
  await act(async () => undefined);
}

const toastTexts = () => screen.queryAllByRole('status').map((t) => t.textContent ?? '');

beforeEach(() => {
  resetApi();
  api.watchStatus.mockResolvedValue(null);
  api.cameraStart.mockResolvedValue({ model_id: 'yolox_s', category: 'object_detection', provider: 'CPU' });
  api.cameraStop.mockResolvedValue(null);
  // A frame takes a moment, as a model does; the loop sends the next one after the answer.
  api.cameraFrame.mockImplementation(
    () => new Promise((resolve) => setTimeout(() => resolve({ ms: 21, width: 640, height: 480, detections: [], predictions: null }), 20)),
  );
  getUserMedia.mockResolvedValue(stream);
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: {
      enumerateDevices: () => Promise.resolve([{ kind: 'videoinput', deviceId: 'cam', label: 'USB Camera' }]),
      getUserMedia,
    },
  });
  Object.defineProperty(HTMLVideoElement.prototype, 'videoWidth', { configurable: true, get: () => 640 });
  Object.defineProperty(HTMLVideoElement.prototype, 'videoHeight', { configurable: true, get: () => 480 });
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue();
  HTMLCanvasElement.prototype.toBlob = function toBlob(callback: BlobCallback) {
    callback(new Blob([new Uint8Array([0xff, 0xd8, this.width & 0xff, this.height & 0xff])]));
  };
});

afterEach(() => vi.restoreAllMocks());

describe('webcam page', () => {
  it('refuses to start with an OCR model and opens no camera', async () => {
    await renderPage('ocr');
    fireEvent.click(screen.getAllByRole('button', { name: '카메라 시작' })[0] as HTMLElement);
    await act(async () => undefined);
    expect(getUserMedia).not.toHaveBeenCalled();
    expect(api.cameraStart).not.toHaveBeenCalled();
    expect(toastTexts()).toContain('탐지·분류 모델을 먼저 로드하세요상단에서 YOLOX-s(물체 탐지) 또는 ResNet50(분류)을 고르고 로드를 누르세요.');
  });

  it('sends a 640 x 480 picture unscaled, one frame at a time, and stops when the model changes', async () => {
    await renderPage('object_detection');
    fireEvent.click(screen.getAllByRole('button', { name: '카메라 시작' })[0] as HTMLElement);
    await act(async () => undefined);
    expect(getUserMedia).toHaveBeenCalledWith({ audio: false, video: { deviceId: { exact: 'cam' }, width: { ideal: 1280 }, height: { ideal: 720 } } });
    expect(api.cameraStart).toHaveBeenCalledTimes(1);
    await act(() => new Promise((r) => setTimeout(r, 60)));
    const sent = api.cameraFrame.mock.calls[0]?.[0];
    expect(Array.from(sent ?? [])).toStrictEqual([0xff, 0xd8, 640 & 0xff, 480 & 0xff]);
    expect(screen.getByText('화면에 아는 물체가 없습니다 (사람·컵·휴대폰·노트북 등을 비춰 보세요).')).toBeInTheDocument();

    api.loadModel.mockResolvedValue(model('resnet50', { category: 'classification', name: 'ResNet50' }));
    fireEvent.click(screen.getByRole('button', { name: '다른 모델' }));
    await act(async () => undefined);
    expect(toastTexts()).toContain('카메라 정지모델이 바뀌어 카메라를 멈췄습니다.');
    expect(api.cameraStop).toHaveBeenCalled();
    expect(track.stop).toHaveBeenCalled();
  });

  it('explains a refused camera', async () => {
    getUserMedia.mockRejectedValue(Object.assign(new Error('denied'), { name: 'NotAllowedError' }));
    await renderPage('object_detection');
    fireEvent.click(screen.getAllByRole('button', { name: '카메라 시작' })[0] as HTMLElement);
    await act(async () => undefined);
    expect(toastTexts()).toContain('카메라를 시작할 수 없습니다카메라 사용이 거부되었습니다. 시스템 설정에서 이 프로그램의 카메라 사용을 허용하세요.');
    expect(api.cameraStart).not.toHaveBeenCalled();
  });
});
