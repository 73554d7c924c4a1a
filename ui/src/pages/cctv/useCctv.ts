import { useEffect, useState } from 'react';
import {
  IPCAM_FRAME_EVENT,
  IPCAM_STATUS_EVENT,
  decodeIpcamFrame,
  decodeIpcamStatus,
  ipcamAddonStatus,
  ipcamInstallAddon,
  ipcamList,
  ipcamRunning,
  ipcamSave,
  ipcamStart,
  ipcamStop,
  ipcamStopAll,
  type AddonStatus,
  type CameraConfig,
  type IpcamFrame,
  type IpcamStatus,
} from '../../lib/api/ipcam';
import { pickFfmpeg } from '../../lib/api/pickers';
import { errorText } from '../../lib/errors';
import { useHostEvent } from '../../lib/events/useHostEvent';
import { useApp } from '../../lib/store/AppProvider';
import { isCameraCategory } from '../../lib/vision/vision';

// The CCTV cameras: the add-on, the saved list, which run, and their latest status and frame.
// Cameras run in the back end whatever page is shown.
export function useCctv() {
  const { loaded, notify } = useApp();
  const [addon, setAddon] = useState<AddonStatus | null>(null);
  const [cameras, setCameras] = useState<CameraConfig[]>([]);
  const [running, setRunning] = useState<string[]>([]);
  const [statuses, setStatuses] = useState<Record<string, IpcamStatus>>({});
  const [frames, setFrames] = useState<Record<string, IpcamFrame>>({});
  const [fps, setFps] = useState(8);

  useEffect(() => {
    ipcamAddonStatus().then(setAddon).catch(() => undefined);
    ipcamList().then(setCameras).catch(() => undefined);
    ipcamRunning().then(setRunning).catch(() => undefined);
  }, []);

  const notRunning = (id: string) => setRunning((list) => list.filter((r) => r !== id));
  const setStatus = (id: string, state: string, message: string | null = null) =>
    setStatuses((all) => ({ ...all, [id]: { id, state, message } }));

  useHostEvent(IPCAM_FRAME_EVENT, decodeIpcamFrame, (f) => setFrames((all) => ({ ...all, [f.id]: f })));
  useHostEvent(IPCAM_STATUS_EVENT, decodeIpcamStatus, (s) => {
    setStatuses((all) => ({ ...all, [s.id]: s }));
    if (s.state === 'error') notRunning(s.id);
  });

  const save = (list: CameraConfig[]) => {
    setCameras(list);
    void ipcamSave(list).catch((e: unknown) => notify('error', '카메라 목록 저장 실패', errorText(e)));
  };

  const install = async () => {
    const path = await pickFfmpeg().catch(() => null);
    if (!path) return;
    try {
      setAddon(await ipcamInstallAddon(path));
      notify('success', 'CCTV 확장팩 설치 완료', '이제 카메라를 추가하고 시작할 수 있습니다.');
    } catch (e) {
      notify('error', '확장팩 설치 실패', errorText(e));
    }
  };

  const start = async (camera: CameraConfig) => {
    if (!isCameraCategory(loaded?.category)) {
      notify('error', '탐지·분류 모델을 먼저 로드하세요', 'YOLOX-s(물체 탐지) 또는 ResNet50(분류)을 로드하세요.');
      return;
    }
    setStatus(camera.id, 'connecting');
    try {
      await ipcamStart(camera.id, camera.url, fps);
      setRunning((list) => (list.includes(camera.id) ? list : [...list, camera.id]));
    } catch (e) {
      setStatus(camera.id, 'error', errorText(e));
      notify('error', `${camera.name} 시작 실패`, errorText(e));
    }
  };

  const stop = async (id: string) => {
    await ipcamStop(id).catch(() => undefined);
    notRunning(id);
    setStatus(id, 'stopped');
    setFrames((all) => {
      const rest = { ...all };
      delete rest[id];
      return rest;
    });
  };

  const stopAll = async () => {
    await ipcamStopAll().catch(() => undefined);
    setRunning([]);
    setFrames({});
  };

  // A running camera is stopped before it leaves the list: nothing could stop it afterwards.
  const remove = async (camera: CameraConfig) => {
    if (running.includes(camera.id)) await stop(camera.id);
    save(cameras.filter((c) => c.id !== camera.id));
  };

  const add = (camera: CameraConfig) => save([...cameras, camera]);

  return { addon, install, cameras, running, statuses, frames, fps, setFps, start, stop, stopAll, remove, add };
}
