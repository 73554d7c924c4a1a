import { useCallback, useRef, useState } from 'react';
import { pickImages } from '../../lib/api/pickers';
import { TABLE_PROGRESS_EVENT, decodeTableProgress, tableScan, tableStop, type TableScanResult } from '../../lib/api/table';
import { errorText } from '../../lib/errors';
import { useFileDrop } from '../../lib/events/dragDrop';
import { useHostEvent } from '../../lib/events/useHostEvent';
import { useApp } from '../../lib/store/AppProvider';
import { sortGiven } from '../../lib/passedOver';
import { withPdfPassword } from '../../lib/store/pdfPassword';
import {
  isTableFile,
  removeColumn,
  removeRow,
  rowCount,
  scanNotices,
  setCell,
  TABLE_FILES,
  withPageRows,
  type FileItem,
  type ScanOutcome,
} from './tableRules';

export interface Selection {
  file: number;
  page: number;
}

const FIRST: Selection = { file: 0, page: 0 };
const MODEL_NOT_LOADED = '모델 로드 실패';

// The listed files with their found (and corrected) tables, the selection, and the dragging state.
// `onChange` runs whenever what a save would write changes.
export function useTableFiles(onChange: () => void) {
  const { notify, ensureModel } = useApp();
  const [items, setItems] = useState<FileItem[]>([]);
  const [selection, setSelection] = useState<Selection>(FIRST);
  const itemsRef = useRef(items);
  itemsRef.current = items;
  const selectionRef = useRef(selection);
  selectionRef.current = selection;
  const scans = useRef(0);

  const update = useCallback((path: string, scan: number, change: (item: FileItem) => FileItem) => {
    setItems((list) => list.map((i) => (i.path === path && i.scan === scan ? change(i) : i)));
  }, []);

  // A long file tells how many of its pages are read.
  useHostEvent(TABLE_PROGRESS_EVENT, decodeTableProgress, ({ path, done, total }) =>
    setItems((list) => list.map((i) => (i.path === path && i.state === 'scanning' ? { ...i, progress: { done, total } } : i))),
  );

  // Scans one file; answers how it went, or null when the file left the list before its turn. A
  // PDF that asks for its password goes through the frame's prompt.
  const scanOne = useCallback(
    async (path: string): Promise<ScanOutcome | null> => {
      // A file taken off the list (or the list emptied) while others were read is not read.
      if (!itemsRef.current.some((i) => i.path === path)) return null;
      const scan = ++scans.current;
      setItems((list) => list.map((i) => (i.path === path ? { ...i, state: 'scanning', error: null, scan, progress: undefined } : i)));
      try {
        const doc = await withPdfPassword(path, () => tableScan(path));
        update(path, scan, (i) => ({ ...i, state: 'ready', doc, error: null, edited: false }));
        return { path, rows: rowCount(doc), error: null };
      } catch (e) {
        const error = errorText(e);
        update(path, scan, (i) => ({ ...i, state: 'error', doc: null, error, edited: false }));
        return { path, rows: 0, error };
      }
    },
    [update],
  );

  // Reads the files one after the other and says what was found and which could not be read. The
  // chosen OCR model is loaded first when none is; when it cannot be, the store has said why and
  // the files wait for "다시 읽기" instead of failing one by one on the missing model.
  const scanAndTell = useCallback(
    async (paths: string[]) => {
      if (!(await ensureModel())) {
        setItems((list) => list.map((i) => (paths.includes(i.path) ? { ...i, state: 'error', error: MODEL_NOT_LOADED } : i)));
        return;
      }
      const outcomes: ScanOutcome[] = [];
      for (const path of paths) {
        const outcome = await scanOne(path);
        if (outcome) outcomes.push(outcome);
      }
      for (const n of scanNotices(outcomes)) notify(n.kind, n.title, n.desc);
    },
    [ensureModel, notify, scanOne],
  );

  const add = useCallback(
    async (given: string[]) => {
      // A cancelled dialog gives nothing.
      if (given.length === 0) return;
      const { taken: wanted, notice } = sortGiven(given, isTableFile, TABLE_FILES);
      if (notice) notify('error', notice.title, notice.desc);
      if (wanted.length === 0) return;
      // Reading an edited file again would lose the corrections: the user decides, file by file.
      const edited = new Set(itemsRef.current.filter((i) => i.edited).map((i) => i.path));
      const paths = wanted.filter(
        (p) => !edited.has(p) || window.confirm('고친 내용이 사라져요. 이 파일을 처음부터 다시 읽을까요?'),
      );
      if (paths.length === 0) return;
      const kept = itemsRef.current.filter((i) => !paths.includes(i.path));
      const added = paths.map((path): FileItem => ({ path, state: 'scanning', doc: null, error: null, edited: false, scan: 0 }));
      itemsRef.current = [...kept, ...added];
      setItems(itemsRef.current);
      setSelection({ file: kept.length, page: 0 });
      onChange();
      await scanAndTell(paths);
    },
    [notify, onChange, scanAndTell],
  );

  const dragging = useFileDrop((paths) => void add(paths));

  const open = async () => add(await pickImages());

  const select = (file: number) => setSelection({ file, page: 0 });
  const setPage = (page: number) => setSelection((s) => ({ ...s, page }));

  // Stops the scan of a file between two pages; the file then says it was stopped.
  const stop = (path: string) => {
    void tableStop(path).catch(() => undefined);
  };

  // A file taken off the list while it is read is not read on.
  const remove = (path: string) => {
    if (itemsRef.current.some((i) => i.path === path && i.state === 'scanning')) stop(path);
    setItems((list) => list.filter((i) => i.path !== path));
    setSelection(FIRST);
    onChange();
  };

  const clear = () => {
    for (const i of itemsRef.current) if (i.state === 'scanning') stop(i.path);
    setItems([]);
    setSelection(FIRST);
  };

  // A file that could not be read (no model loaded yet, a wrong password) is read again.
  const retry = async (path: string) => {
    await scanAndTell([path]);
    onChange();
  };

  const rescan = async (path: string) => {
    await scanOne(path);
    notify('info', '처음 찾은 표로 되돌렸어요');
    onChange();
  };

  // Applies an edit to the selected page of the selected file.
  const editPage = useCallback(
    (edit: (rows: string[][]) => string[][]) => {
      const sel = selectionRef.current;
      setItems((list) =>
        list.map((item, i) => {
          const doc: TableScanResult | null = item.doc;
          const page = doc?.pages[sel.page];
          if (i !== sel.file || !doc || !page) return item;
          return { ...item, doc: withPageRows(doc, sel.page, edit(page.rows)), edited: true };
        }),
      );
      onChange();
    },
    [onChange],
  );

  const editCell = useCallback(
    (row: number, col: number, value: string) => editPage((rows) => setCell(rows, row, col, value)),
    [editPage],
  );
  const dropRow = useCallback((row: number) => editPage((rows) => removeRow(rows, row)), [editPage]);
  const dropColumn = useCallback((col: number) => editPage((rows) => removeColumn(rows, col)), [editPage]);

  return { items, selection, dragging, add, open, select, setPage, stop, remove, clear, retry, rescan, editCell, dropRow, dropColumn };
}
