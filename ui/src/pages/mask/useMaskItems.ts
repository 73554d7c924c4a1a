import { useRef, useState } from 'react';
import { maskDocSave, maskDocScan, maskSave, maskScan, type BoxFinding, type DocFinding, type MaskOptions } from '../../lib/api/mask';
import { errorText } from '../../lib/errors';
import { sortGiven } from '../../lib/passedOver';
import { confirmStartOver } from '../../lib/startOver';
import { withPdfPassword } from '../../lib/store/pdfPassword';
import { useStoredChoice } from '../../lib/storage/storedChoice';
import { useApp } from '../../lib/store/AppProvider';
import { maskOptionsChoice } from './choices';
import {
  foundCount,
  isDocument,
  isTakenPath,
  MASK_FILES,
  needsOcrModel,
  newMaskItem,
  OPTIONS_CHANGED_SAVE,
  optionsChanged,
  rotateToast,
  saveAllTargets,
  scanNotice,
  type MaskItem,
  type ScanNotice,
  type ScanOutcome,
} from './maskRules';

// The files on the masking page: their scans, the user's edits and the masked copies.
export function useMaskItems() {
  const { notify, ensureModel } = useApp();
  const [items, setItems] = useState<MaskItem[]>([]);
  const [selected, setSelected] = useState(0);
  const [page, setPage] = useState(0);
  const [options, setOptions] = useStoredChoice(maskOptionsChoice);
  const [saving, setSaving] = useState(false);
  const [scanning, setScanning] = useState<{ done: number; total: number } | null>(null);
  const itemsNow = useRef(items);
  itemsNow.current = items;
  const optionsNow = useRef(options);
  optionsNow.current = options;

  const update = (path: string, patch: Partial<MaskItem>) =>
    setItems((list) => list.map((i) => (i.path === path ? { ...i, ...patch } : i)));

  // A picture or PDF: a picture or scanned page that needs the OCR model loads the edition's one
  // (the start-up may have loaded another kind) and is read again; when it cannot be loaded, the
  // back end's words stand.
  const scanBoxes = async (path: string, options: MaskOptions & { rotate: number }) => {
    const once = () => withPdfPassword(path, () => maskScan(path, options));
    try {
      return await once();
    } catch (e) {
      if (!needsOcrModel(errorText(e)) || !(await ensureModel('ocr'))) throw e;
      return once();
    }
  };

  // Scans one file afresh (edits, the saved copy and the dirty mark go); answers what it found. A
  // PDF behind a password asks for it, as everywhere else, and is scanned again with it.
  const scan = async (path: string, rotate: number): Promise<ScanOutcome> => {
    update(path, { state: 'scanning', error: null, rotate });
    const scannedWith = optionsNow.current;
    try {
      const patch: Partial<MaskItem> = isDocument(path)
        ? { text: await maskDocScan(path, scannedWith), scannedWith }
        : { doc: await scanBoxes(path, { ...scannedWith, rotate }), scannedWith };
      const item = { ...newMaskItem(path), ...patch };
      update(path, { ...patch, state: 'ready', saved: null, dirty: false });
      return { found: foundCount(item) };
    } catch (e) {
      const error = errorText(e);
      update(path, { state: 'error', error });
      return { error };
    }
  };

  // Scans the files one after another, showing how far it got.
  const scanAll = async (list: { path: string; rotate: number }[]) => {
    const outcomes: ScanOutcome[] = [];
    setScanning({ done: 0, total: list.length });
    for (const [i, f] of list.entries()) {
      outcomes.push(await scan(f.path, f.rotate));
      setScanning({ done: i + 1, total: list.length });
    }
    setScanning(null);
    return outcomes;
  };

  const tell = (n: ScanNotice) => notify(n.kind, n.title, n.desc);

  // A rescan of one file: its own toast, or why the file could not be read.
  const scanOne = async (item: MaskItem, rotate: number, title: (found: number) => string) => {
    const outcome = await scan(item.path, rotate);
    if ('error' in outcome) notify('error', '파일을 읽지 못했어요', outcome.error);
    else notify('info', title(outcome.found));
  };

  const add = async (paths: string[]) => {
    // A cancelled dialog gives nothing.
    if (paths.length === 0) return;
    const { taken, notice } = sortGiven(paths, isTakenPath, MASK_FILES);
    if (notice) notify('error', notice.title, notice.desc);
    if (taken.length === 0) return;
    const kept = itemsNow.current.filter((i) => !taken.includes(i.path));
    setItems([...kept, ...taken.map(newMaskItem)]);
    setSelected(kept.length);
    setPage(0);
    const outcomes = await scanAll(taken.map((path) => ({ path, rotate: 0 })));
    tell(scanNotice(outcomes, (found, read) => `${read}개 파일에서 ${found}곳을 찾았어요`, '빨간 테두리가 가릴 곳이에요. 확인한 뒤 저장하세요'));
  };

  const rescanAll = async () => {
    const outcomes = await scanAll(itemsNow.current.map((i) => ({ path: i.path, rotate: i.rotate })));
    tell(scanNotice(outcomes, (found) => `이 설정으로 다시 찾았어요 — ${found}곳`, '직접 더하거나 끈 것은 처음으로 돌아가요'));
  };

  const rotate = async (item: MaskItem) => {
    const next = (item.rotate + 90) % 360;
    await scanOne(item, next, (found) => rotateToast(next, found));
  };

  const restore = async (item: MaskItem) => {
    await scanOne(item, item.rotate, (found) => `처음 찾은 상태로 되돌렸어요 — ${found}곳`);
  };

  // Any edit makes the file ready to save again, and marks a saved one as changed since.
  const edited = (item: MaskItem, patch: Partial<MaskItem>) =>
    update(item.path, { ...patch, state: 'ready', dirty: item.dirty || item.state === 'saved' });

  const setPageFindings = (item: MaskItem, pageIndex: number, findings: BoxFinding[]) => {
    if (!item.doc) return;
    edited(item, { doc: { ...item.doc, pages: item.doc.pages.map((p, i) => (i === pageIndex ? { ...p, findings } : p)) } });
  };

  const setDocFindings = (item: MaskItem, findings: DocFinding[]) => {
    if (item.text) edited(item, { text: { ...item.text, findings } });
  };

  // A copy is written only with the findings of the options on screen.
  const saveOne = async (item: MaskItem): Promise<string> => {
    if (optionsChanged(item, optionsNow.current)) throw new Error(OPTIONS_CHANGED_SAVE);
    const out = item.text
      ? await maskDocSave(item.path, item.text.findings.filter((f) => f.on).map(({ para, a, b }) => ({ para, a, b })))
      : await maskSave(item.doc ?? { path: item.path, name: '', isPdf: false, pages: [] });
    update(item.path, { state: 'saved', saved: out, dirty: false });
    return out;
  };

  const save = async (item: MaskItem) => {
    try {
      notify('success', '가린 파일을 저장했어요', await saveOne(item));
    } catch (e) {
      notify('error', '저장하지 못했어요', errorText(e));
    }
  };

  const saveAll = async () => {
    setSaving(true);
    try {
      const targets = saveAllTargets(itemsNow.current);
      for (const item of targets) await saveOne(item);
      notify('success', `${targets.length}개 파일을 저장했어요`, "저장 폴더의 '개인정보_가림' 에 '_가림' 이 붙은 이름으로 만들었어요. 원본은 그대로예요.");
    } catch (e) {
      notify('error', '저장하지 못했어요', errorText(e));
    } finally {
      setSaving(false);
    }
  };

  const startOver = (): boolean => {
    const unsaved = itemsNow.current.filter((i) => i.state === 'ready').length;
    if (unsaved > 0 && !confirmStartOver('파일이', unsaved)) return false;
    setItems([]);
    setSelected(0);
    setPage(0);
    notify('info', '목록을 비웠어요', '새 파일을 넣어 주세요');
    return true;
  };

  const remove = (path: string) => {
    const rest = items.filter((i) => i.path !== path);
    setItems(rest);
    setSelected((s) => Math.min(s, Math.max(0, rest.length - 1)));
    setPage(0);
  };

  const select = (index: number) => {
    setSelected(index);
    setPage(0);
  };

  return {
    items,
    item: items[selected] ?? null,
    select,
    selected,
    page,
    setPage,
    options,
    setOptions,
    saving,
    scanning,
    add,
    rescanAll,
    rotate,
    restore,
    setPageFindings,
    setDocFindings,
    save,
    saveAll,
    startOver,
    remove,
  };
}
