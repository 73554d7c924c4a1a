import { useCallback, useEffect, useRef, useState } from 'react';
import { cameraFrame, cameraStart, cameraStop, type CameraReply } from '../../lib/api/camera';
import type { JsonObject } from '../../lib/ipc/json';
import { errorText } from '../../lib/errors';
import { useApp } from '../../lib/store/AppProvider';
import { isCameraCategory } from '../../lib/vision/vision';
import { nextRate, pickDevice, sendSize, startErrorText, type VideoInput } from './webcamRules';

export type WebcamReply = CameraReply;

async function videoInputs(): Promise<VideoInput[]> {
  const all = await navigator.mediaDevices.enumerateDevices();
  return all.filter((d) => d.kind === 'videoinput').map((d) => ({ deviceId: d.deviceId, label: d.label }));
}

function jpegOf(video: HTMLVideoElement, fine: boolean): Promise<Uint8Array> {
  const { width, height } = sendSize(video.videoWidth, video.videoHeight, fine);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  canvas.getContext('2d')?.drawImage(video, 0, 0, width, height);
  return new Promise((resolve, reject) =>
    canvas.toBlob(
      (blob) => (blob ? blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), reject) : reject(new Error('JPEG 을 만들지 못했습니다'))),
      'image/jpeg',
      0.85,
    ),
  );
}

// The webcam: the device, the stream shown in `video`, one frame in flight to the back end.
export function useWebcam(video: React.RefObject<HTMLVideoElement | null>, fine: boolean) {
  const { loaded, notify } = useApp();
  const [devices, setDevices] = useState<VideoInput[]>([]);
  const [device, setDevice] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [started, setStarted] = useState<JsonObject | null>(null);
  const [result, setResult] = useState<WebcamReply | null>(null);
  const [rate, setRate] = useState<number | null>(null);
  const [aspect, setAspect] = useState(16 / 9);
  const stream = useRef<MediaStream | null>(null);
  const alive = useRef(true);
  const runId = useRef(0);
  const fineNow = useRef(fine);
  fineNow.current = fine;

  const refreshDevices = useCallback(async () => {
    const list = await videoInputs();
    setDevices(list);
    return list;
  }, []);

  useEffect(() => {
    if ('mediaDevices' in navigator) {
      void refreshDevices()
        .then((list) => setDevice((d) => pickDevice(list, d)))
        .catch(() => undefined);
    }
  }, [refreshDevices]);

  const stop = useCallback(() => {
    runId.current += 1;
    stream.current?.getTracks().forEach((t) => t.stop());
    stream.current = null;
    if (video.current) video.current.srcObject = null;
    setRunning(false);
    setResult(null);
    setRate(null);
    setStarted(null);
    void cameraStop().catch(() => undefined);
  }, [video]);

  const loop = async (id: number) => {
    let last: number | null = null;
    let shown: number | null = null;
    while (runId.current === id) {
      const v = video.current;
      if (!v || v.videoWidth === 0) {
        await new Promise((r) => setTimeout(r, 50));
        continue;
      }
      try {
        const reply = await cameraFrame(await jpegOf(v, fineNow.current));
        if (runId.current !== id) return;
        const now = performance.now();
        shown = nextRate(shown, last === null ? 1000 : now - last);
        last = now;
        setResult(reply);
        setRate(shown);
      } catch (e) {
        if (runId.current !== id) return;
        stop();
        notify('error', '카메라 추론 중단', errorText(e));
        return;
      }
    }
  };

  const start = async () => {
    if (!isCameraCategory(loaded?.category)) {
      notify('error', '탐지·분류 모델을 먼저 로드하세요', '상단에서 YOLOX-s(물체 탐지) 또는 ResNet50(분류)을 고르고 로드를 누르세요.');
      return;
    }
    let chosen = device;
    try {
      if (!devices.find((d) => d.deviceId === chosen)?.label) {
        // No label yet means no permission yet: open any camera once to be asked.
        const probe = await navigator.mediaDevices.getUserMedia({ video: true, audio: false });
        probe.getTracks().forEach((t) => t.stop());
        chosen = pickDevice(await refreshDevices(), null);
        setDevice(chosen);
      }
      const s = await navigator.mediaDevices.getUserMedia({
        audio: false,
        video: { ...(chosen ? { deviceId: { exact: chosen } } : {}), width: { ideal: 1280 }, height: { ideal: 720 } },
      });
      if (!alive.current) {
        s.getTracks().forEach((t) => t.stop());
        void cameraStop().catch(() => undefined);
        return;
      }
      stream.current = s;
      const settings = s.getVideoTracks()[0]?.getSettings();
      setAspect(settings?.width && settings.height ? settings.width / settings.height : 16 / 9);
      if (video.current) {
        video.current.srcObject = s;
        void video.current.play().catch(() => undefined);
      }
      const reply = await cameraStart();
      if (!alive.current) {
        // The page closed while the back end was starting: nothing would ever stop it later.
        s.getTracks().forEach((t) => t.stop());
        void cameraStop().catch(() => undefined);
        return;
      }
      setStarted(reply);
      const id = ++runId.current;
      setRunning(true);
      void loop(id);
    } catch (e) {
      stream.current?.getTracks().forEach((t) => t.stop());
      stream.current = null;
      notify('error', '카메라를 시작할 수 없습니다', startErrorText(e));
    }
  };

  // A new model stops the webcam: its frames would go to a model it was not started with.
  const startedModel = useRef<string | null>(null);
  useEffect(() => {
    if (!running) {
      startedModel.current = loaded?.model_id ?? null;
      return;
    }
    if (loaded?.model_id !== startedModel.current) {
      stop();
      notify('info', '카메라 정지', '모델이 바뀌어 카메라를 멈췄습니다.');
    }
  }, [loaded?.model_id, running, stop, notify]);

  useEffect(
    () => () => {
      alive.current = false;
      if (stream.current) stop();
    },
    [stop],
  );

  return { devices, device, setDevice, running, started, result, rate, aspect, start, stop };
}
