import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { decodeOrNull } from '../api/decode';
import { initDb } from '../api/history';
import { WATCH_UPDATE_EVENT, decodeWatchStatus, ledgerPublish, watchStatus, type WatchStatus } from '../api/ledger';
import { autoPrepare, loadModel as loadModelCommand, refreshModels as refreshModelsCommand, type ModelInfo } from '../api/models';
import { newDb, openDb } from '../api/pickers';
import { activeEdition, type EditionRow } from '../edition';
import { errorText } from '../errors';
import { listen } from '../events/listen';
import { readPublishDir, writePublishDir } from '../storage/appChoices';
import { chooseSelection, filterModels } from './selection';
import { pushToast, toastLifetimeMs, type Toast, type ToastKind } from './toasts';

export type Watch = WatchStatus;

export interface AppStore {
  page: string;
  models: ModelInfo[];
  selectedId: string | null;
  selected: ModelInfo | null;
  loadedId: string | null;
  loaded: ModelInfo | null;
  loadingModel: boolean;
  dbPath: string | null;
  publishDir: string | null;
  ledgerVersion: number;
  watch: Watch | null;
  toasts: Toast[];
  setPage: (page: string) => void;
  setSelectedId: (id: string | null) => void;
  loadModel: (id?: string) => Promise<boolean>;
  // A model the edition offers is loaded, or the chosen one is loaded now (after the start-up
  // replies); answers whether one is loaded. With `category`, the model must be of that kind: one
  // loaded of another kind (the start-up's detector) is replaced by the edition's of that kind.
  ensureModel: (category?: string) => Promise<boolean>;
  refreshModels: () => Promise<void>;
  setDbPath: (path: string | null) => void;
  connectDb: (mode: string) => Promise<boolean>;
  setPublishDir: (dir: string | null) => void;
  ledgerChanged: () => void;
  setWatch: (watch: Watch | null) => void;
  notify: (kind: ToastKind, title: string, desc?: string) => void;
  dismiss: (id: number) => void;
}

const AppContext = createContext<AppStore | null>(null);

export function useApp(): AppStore {
  const store = useContext(AppContext);
  if (!store) throw new Error('useApp must be used inside AppProvider');
  return store;
}

export function AppProvider({ children, edition = activeEdition }: { children: ReactNode; edition?: EditionRow }) {
  const [page, setPage] = useState<string>(edition.pages[0] ?? 'settings');
  const [models, setModels] = useState<ModelInfo[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [loadedId, setLoadedId] = useState<string | null>(null);
  const [loadingModel, setLoadingModel] = useState(false);
  const [dbPath, setDbPath] = useState<string | null>(null);
  const [publishDir, setPublishDirState] = useState<string | null>(() => readPublishDir());
  const [ledgerVersion, setLedgerVersion] = useState(0);
  const [watch, setWatch] = useState<Watch | null>(null);
  const [toasts, setToasts] = useState<Toast[]>([]);

  const nextToastId = useRef(1);
  const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;
  // The last list applied; null until the first reply.
  const modelsRef = useRef<ModelInfo[] | null>(null);
  const loadedIdRef = useRef<string | null>(null);
  // Counts the loads asked for: the start-up preparation does not undo a load the user asked for
  // while it ran.
  const loads = useRef(0);
  // Settles once the start-up model list and preparation replies are applied.
  const startup = useRef<{ done: Promise<void>; settle: () => void } | null>(null);
  if (startup.current === null) {
    let settle: () => void = () => undefined;
    const done = new Promise<void>((resolve) => {
      settle = resolve;
    });
    startup.current = { done, settle };
  }
  const publishRef = useRef(publishDir);
  publishRef.current = publishDir;

  const dismiss = useCallback((id: number) => {
    setToasts((list) => list.filter((t) => t.id !== id));
  }, []);

  const notify = useCallback(
    (kind: ToastKind, title: string, desc?: string) => {
      const id = nextToastId.current++;
      const toast: Toast = desc === undefined ? { id, kind, title } : { id, kind, title, desc };
      setToasts((list) => pushToast(list, toast));
      setTimeout(() => dismiss(id), toastLifetimeMs(kind));
    },
    [dismiss],
  );

  const refreshModels = useCallback(async () => {
    try {
      const list = filterModels(await refreshModelsCommand(), edition);
      modelsRef.current = list;
      setModels(list);
      setSelectedId((current) => chooseSelection(current, list, edition));
    } catch (error) {
      notify('error', '모델 목록 조회 실패', errorText(error));
    }
  }, [edition, notify]);

  const loadModel = useCallback(
    async (id?: string) => {
      const modelId = id ?? selectedRef.current;
      if (!modelId) return false;
      loads.current += 1;
      setLoadingModel(true);
      try {
        const info = await loadModelCommand(modelId);
        loadedIdRef.current = info.model_id;
        setLoadedId(info.model_id);
        setSelectedId(info.model_id);
        notify('success', `${info.name} 로드 완료`, `${info.input_width}×${info.input_height} 입력 · 추론 준비됨`);
        return true;
      } catch (error) {
        notify('error', '모델 로드 실패', errorText(error));
        return false;
      } finally {
        setLoadingModel(false);
      }
    },
    [notify],
  );

  const ensureModel = useCallback(
    async (category?: string) => {
      await startup.current?.done;
      const all = modelsRef.current ?? [];
      const list = category === undefined ? all : all.filter((m) => m.category === category);
      if (list.some((m) => m.model_id === loadedIdRef.current)) return true;
      const chosen = chooseSelection(selectedRef.current, list, edition);
      if (category !== undefined && chosen === null) return false;
      return loadModel(chosen ?? undefined);
    },
    [edition, loadModel],
  );

  const connectDb = useCallback(
    async (mode: string) => {
      const path = mode === 'open' ? await openDb() : await newDb();
      if (!path) return false;
      try {
        await initDb(path);
        setDbPath(path);
        notify('success', 'DB 연결됨', path);
        return true;
      } catch (error) {
        notify('error', 'DB 연결 실패', errorText(error));
        return false;
      }
    },
    [notify],
  );

  const setPublishDir = useCallback((dir: string | null) => {
    const value = dir ? dir : null;
    setPublishDirState(value);
    writePublishDir(value);
  }, []);

  const ledgerChanged = useCallback(() => {
    setLedgerVersion((v) => v + 1);
    const dir = publishRef.current;
    if (dir) {
      ledgerPublish(dir).catch((error: unknown) => notify('error', 'Excel·HTML 자동 갱신 실패', errorText(error)));
    }
  }, [notify]);

  // Start-up: four requests without waiting for one another; each reply sets only its own fields.
  useEffect(() => {
    watchStatus()
      .then((status) => setWatch(status))
      .catch(() => undefined);
    const subscription = listen(WATCH_UPDATE_EVENT, (e) => {
      // Every event replaces the status: one that cannot be read leaves no status rather than a
      // stale one.
      setWatch(decodeOrNull(decodeWatchStatus, e.payload, WATCH_UPDATE_EVENT));
      setLedgerVersion((v) => v + 1);
    });
    const listed = refreshModels();
    setLoadingModel(true);
    const loadsBefore = loads.current;
    const prepared = autoPrepare()
      .then((result) => {
        const prepared = result.model_id;
        if (prepared !== null && loads.current === loadsBefore) {
          loadedIdRef.current = prepared;
          setLoadedId(prepared);
          // The prepared model is chosen only when the edition offers it (a list still on its way
          // decides when it comes); a people detector loaded in the document editions would
          // otherwise leave the picker on a model it does not list.
          setSelectedId((current) => {
            const list = modelsRef.current;
            if (list === null || list.some((m) => m.model_id === prepared)) return prepared;
            return chooseSelection(current, list, edition);
          });
        }
        if (result.db_path !== null) setDbPath(result.db_path);
        if (result.done.length > 0) notify('success', '준비 완료 — 바로 쓰실 수 있어요', result.done.join(' · '));
        if (result.errors.length > 0) notify('error', '자동 준비 일부 실패', result.errors.join(' · '));
      })
      .catch(() => undefined)
      .finally(() => setLoadingModel(false));
    void Promise.allSettled([listed, prepared]).then(() => startup.current?.settle());
    return () => {
      subscription.then((stop) => stop()).catch(() => undefined);
    };
    // Once per store.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const store = useMemo<AppStore>(
    () => ({
      page,
      models,
      selectedId,
      selected: models.find((m) => m.model_id === selectedId) ?? null,
      loadedId,
      loaded: models.find((m) => m.model_id === loadedId) ?? null,
      loadingModel,
      dbPath,
      publishDir,
      ledgerVersion,
      watch,
      toasts,
      setPage,
      setSelectedId,
      loadModel,
      ensureModel,
      refreshModels,
      setDbPath,
      connectDb,
      setPublishDir,
      ledgerChanged,
      setWatch,
      notify,
      dismiss,
    }),
    [
      page, models, selectedId, loadedId, loadingModel, dbPath, publishDir, ledgerVersion, watch, toasts,
      loadModel, ensureModel, refreshModels, connectDb, setPublishDir, ledgerChanged, notify, dismiss,
    ],
  );

  return <AppContext.Provider value={store}>{children}</AppContext.Provider>;
}
