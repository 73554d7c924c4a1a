import { useEffect, useRef, useState } from 'react';
import {
  BLUR_PROGRESS_EVENT,
  blurModels,
  blurSave,
  blurScan,
  blurVideoStart,
  blurVideoStop,
  decodeBlurProgress,
  type BlurOptions,
  type Spot,
} from '../../lib/api/blur';
import { errorText } from '../../lib/errors';
import { useHostEvent } from '../../lib/events/useHostEvent';
import { blurItemId } from '../../lib/jobs';
import { confirmStartOver } from '../../lib/startOver';
import { useStoredChoice } from '../../lib/storage/storedChoice';
import { useApp } from '../../lib/store/AppProvider';
import {
  addedSummary,
  foundSpotsOff,
  isTaken,
  isVideo,
  newItem,
  rescanQuestion,
  rescannedSpots,
  sameSpots,
  saveAllTargets,
  saveRefusal,
  spotsToSave,
  type BlurItem,
} from './blurRules';
import { blurOptionsChoice, shownOptions } from './choices';

// The photos and videos on the page, with their scans, saves and video jobs.
export function useBlurItems() {
  const { notify } = useApp();
  const [items, setItems] = useState<BlurItem[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [stored, setStored] = useStoredChoice(blurOptionsChoice);
  // Without the face model faces are shown off and cannot be ticked; what is stored stays, so faces
  // come back once the model is installed.
  const [faceModelMissing, setFaceModelMissing] = useState(false);
  const options = shownOptions(stored, faceModelMissing);
  const setOptions = (next: BlurOptions) =>
    setStored({ ...next, faces: faceModelMissing ? stored.faces : next.faces, facesChosen: true });
  const [savingAll, setSavingAll] = useState(false);
  // Calls send the options of the moment they are made, also calls made after an await.
  const optionsNow = useRef<BlurOptions>(options);
  optionsNow.current = options;
  const itemsNow = useRef(items);
  itemsNow.current = items;
  useEffect(() => {
    let live = true;
    blurModels()
      .then((models) => {
        if (live && !models.faces) setFaceModelMissing(true);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
    // Asked once, when the page opens.
  }, []);

  const update = (id: string, patch: Partial<BlurItem> | ((item: BlurItem) => Partial<BlurItem>)) =>
    setItems((list) => list.map((i) => (i.id === id ? { ...i, ...(typeof patch === 'function' ? patch(i) : patch) } : i)));

  // Answers the number of spots found: 0 for a video, null for a photo that could not be scanned.
  const scan = async (item: BlurItem): Promise<number | null> => {
    if (isVideo(item.path)) {
      update(item.id, { state: 'queued' });
      return 0;
    }
    update(item.id, { state: 'scanning', error: null });
    const scannedWith = optionsNow.current;
    try {
      const photo = await blurScan(item.path, scannedWith);
      update(item.id, { state: 'ready', photo, saved: null, scannedWith });
      return photo.spots.length;
    } catch (e) {
      update(item.id, { state: 'error', error: errorText(e) });
      return null;
    }
  };

  const add = async (paths: string[]) => {
    const taken = paths.filter(isTaken);
    if (taken.length === 0) {
      notify('error', '사진(JPG·PNG)이나 동영상(MP4)을 넣어 주세요');
      return;
    }
    // A running video keeps its item: replacing it would leave a job no button could stop.
    const running = new Set(itemsNow.current.filter((i) => i.state === 'running').map((i) => i.path));
    const fresh = taken.filter((p) => !running.has(p)).map((p) => newItem(blurItemId(), p));
    if (fresh.length === 0) return;
    const replaced = new Set(fresh.map((i) => i.path));
    setItems((list) => [...list.filter((i) => !replaced.has(i.path) || i.state === 'running'), ...fresh]);
    setSelectedId(fresh[0]?.id ?? null);
    let spots = 0;
    let scanned = 0;
    let failed = 0;
    for (const item of fresh) {
      const found = await scan(item);
      if (found === null) {
        failed += 1;
      } else {
        spots += found;
        if (!isVideo(item.path)) scanned += 1;
      }
    }
    const summary = addedSummary(spots, fresh.filter((i) => isVideo(i.path)).length, failed, scanned);
    notify(summary.kind, summary.text);
  };

  // A scanned photo again with the options of now: the drawn boxes stay, and a photo whose spots
  // come out as they were keeps its save.
  const rescan = async (item: BlurItem) => {
    const savedBefore = item.state === 'saved' ? item.saved : null;
    update(item.id, { state: 'scanning', error: null });
    const scannedWith = optionsNow.current;
    try {
      const found = await blurScan(item.path, scannedWith);
      update(item.id, (i) => {
        const before = i.photo?.spots ?? [];
        const photo = { ...found, spots: rescannedSpots(before, found.spots) };
        const unchanged = savedBefore !== null && i.state === 'scanning' && sameSpots(before, photo.spots);
        return unchanged
          ? { state: 'saved', photo, saved: savedBefore, scannedWith }
          : { state: 'ready', photo, saved: null, scannedWith };
      });
    } catch (e) {
      update(item.id, { state: 'error', error: errorText(e) });
    }
  };

  const rescanAll = async () => {
    const photos = itemsNow.current.filter((i) => i.photo !== null);
    const off = photos.reduce((n, i) => n + foundSpotsOff(i), 0);
    if (off > 0 && !window.confirm(rescanQuestion(off))) return;
    await Promise.all(photos.map(rescan));
  };

  const setSpots = (id: string, spots: Spot[]) =>
    update(id, (i) => ({ state: 'ready', photo: i.photo ? { ...i.photo, spots } : null }));

  // The copy follows the options shown: kinds unticked since the scan are left bare, and a kind
  // ticked since is refused until it has been searched for.
  const savePhoto = async (item: BlurItem): Promise<string> => {
    if (!item.photo) throw new Error('scan first');
    const now = optionsNow.current;
    const refusal = saveRefusal(item.scannedWith, now);
    if (refusal !== null) throw new Error(refusal);
    const out = await blurSave({ ...item.photo, spots: spotsToSave(item.photo.spots, now) });
    update(item.id, { state: 'saved', saved: out });
    return out;
  };

  const save = async (item: BlurItem) => {
    try {
      notify('success', '모자이크 사진을 저장했어요', await savePhoto(item));
    } catch (e) {
      notify('error', '저장하지 못했어요', errorText(e));
    }
  };

  const startVideo = async (item: BlurItem) => {
    update(item.id, { state: 'running', done: 0, total: 0, error: null });
    try {
      await blurVideoStart(item.id, item.path, optionsNow.current);
    } catch (e) {
      update(item.id, { state: 'error', error: errorText(e) });
      notify('error', '시작하지 못했어요', errorText(e));
    }
  };

  const stopVideo = (id: string) => blurVideoStop(id).catch(() => undefined);

  const saveAll = async () => {
    setSavingAll(true);
    let photos = 0;
    try {
      for (const item of saveAllTargets(itemsNow.current)) {
        if (isVideo(item.path)) {
          update(item.id, { state: 'running', done: 0, total: 0, error: null });
          await blurVideoStart(item.id, item.path, optionsNow.current);
        } else {
          await savePhoto(item);
          photos += 1;
        }
      }
      if (photos > 0) notify('success', `사진 ${photos}장을 저장했어요`, '저장 폴더 > 모자이크 에 "이름_모자이크" 로');
    } catch (e) {
      notify('error', '저장하지 못했어요', errorText(e));
    } finally {
      setSavingAll(false);
    }
  };

  useHostEvent(BLUR_PROGRESS_EVENT, decodeBlurProgress, (p) => {
    if (!itemsNow.current.some((i) => i.id === p.id)) return;
    if (p.state === 'running') {
      update(p.id, { state: 'running', done: p.done, total: p.total });
    } else if (p.state === 'done') {
      update(p.id, { state: 'saved', saved: p.out });
      notify('success', '모자이크 영상을 저장했어요', p.out ?? '');
    } else if (p.state === 'stopped') {
      update(p.id, { state: 'stopped' });
    } else {
      const error = p.error ?? '실패';
      update(p.id, { state: 'error', error });
      notify('error', '영상을 만들지 못했어요', error);
    }
  });

  const remove = (id: string) => {
    const rest = items.filter((i) => i.id !== id);
    setItems(rest);
    setSelectedId(rest[0]?.id ?? null);
  };
  // Photos not saved and videos not made are lost: the user is asked first.
  const clear = () => {
    const unsaved = saveAllTargets(items).length;
    if (unsaved > 0 && !confirmStartOver('파일이', unsaved)) return;
    setItems([]);
    setSelectedId(null);
  };

  const selected = items.find((i) => i.id === selectedId) ?? null;
  const anyRunning = items.some((i) => i.state === 'running');
  return {
    items,
    selected,
    setSelectedId,
    options,
    setOptions,
    faceModelMissing,
    savingAll,
    anyRunning,
    add,
    rescanAll,
    setSpots,
    save,
    startVideo,
    stopVideo,
    saveAll,
    remove,
    clear,
  };
}
