import { useCallback, useEffect, useState } from 'react';
import type { CountLine } from '../../lib/api/counter';
import {
  IPCAM_FRAME_EVENT,
  IPCAM_STATUS_EVENT,
  decodeIpcamFrame,
  decodeIpcamStatus,
  ipcamList,
  ipcamRunning,
  ipcamSave,
  ipcamStart,
  ipcamStop,
  type CameraConfig,
  type IpcamFrame,
  type IpcamStatus,
} from '../../lib/api/ipcam';
import { errorText } from '../../lib/errors';
import { useHostEvent } from '../../lib/events/useHostEvent';
import { useApp } from '../../lib/store/AppProvider';
import { newCameraRecord } from './countRules';

// The counting cameras: the saved list, which of them run, and the last status and frame of each
// as the back end reports them. Counting goes on in the back end when the page is left.
export function useCountCameras() {
  const { notify, loaded } = useApp();
  const [cameras, setCameras] = useState<CameraConfig[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [running, setRunning] = useState<string[]>([]);
  const [statuses, setStatuses] = useState<Record<string, IpcamStatus>>({});
  const [frames, setFrames] = useState<Record<string, IpcamFrame>>({});

  useEffect(() => {
    ipcamList()
      .then((list) => {
        setCameras(list);
        setSelectedId((id) => id ?? list[0]?.id ?? null);
      })
      .catch(() => undefined);
    ipcamRunning()
      .then(setRunning)
      .catch(() => undefined);
  }, []);

  const notRunning = (id: string) => setRunning((list) => list.filter((r) => r !== id));

  useHostEvent(IPCAM_FRAME_EVENT, decodeIpcamFrame, (frame) => setFrames((all) => ({ ...all, [frame.id]: frame })));
  useHostEvent(IPCAM_STATUS_EVENT, decodeIpcamStatus, (status) => {
    setStatuses((all) => ({ ...all, [status.id]: status }));
    if (status.state === 'stopped' || status.state === 'error') notRunning(status.id);
  });

  const save = useCallback(
    (list: CameraConfig[]) =>
      ipcamSave(list).catch((e: unknown) => notify('error', '카메라 목록 저장 실패', errorText(e))),
    [notify],
  );

  const add = (name: string, address: string) => {
    const camera = newCameraRecord(name, address, Date.now(), Math.random);
    const list = [...cameras, camera];
    setCameras(list);
    setSelectedId(camera.id);
    void save(list);
  };

  const stop = async (id: string) => {
    await ipcamStop(id).catch(() => undefined);
    notRunning(id);
  };

  // A running camera is stopped first: once it is off the list nothing on this page could stop it.
  const remove = async (camera: CameraConfig) => {
    if (!window.confirm(`${camera.name} 을(를) 지울까요? 기록은 남아요`)) return;
    if (running.includes(camera.id)) await stop(camera.id);
    const list = cameras.filter((c) => c.id !== camera.id);
    setCameras(list);
    if (selectedId === camera.id) setSelectedId(list[0]?.id ?? null);
    void save(list);
  };

  const start = async (camera: CameraConfig, line: CountLine | null) => {
    if (loaded?.category !== 'object_detection') {
      notify('error', '사람 찾기 모델을 먼저 불러 주세요', '모델 관리에서 YOLOX-s 를 로드하세요');
      return;
    }
    if (!line) {
      notify('error', '먼저 문턱 선을 그어 주세요', '[선 긋기] 를 누르고 영상 위 두 점을 눌러요');
      return;
    }
    setStatuses((all) => ({ ...all, [camera.id]: { id: camera.id, state: 'connecting', message: null } }));
    try {
      await ipcamStart(camera.id, camera.url, 8);
      setRunning((list) => (list.includes(camera.id) ? list : [...list, camera.id]));
      notify('success', `${camera.name} 세기 시작`, '선을 넘는 사람을 세요. 다른 화면으로 가도 계속 세요');
    } catch (e) {
      notify('error', '시작하지 못했어요', errorText(e));
    }
  };

  const selected = cameras.find((c) => c.id === selectedId) ?? null;
  return { cameras, selected, setSelectedId, running, statuses, frames, add, remove, start, stop };
}
