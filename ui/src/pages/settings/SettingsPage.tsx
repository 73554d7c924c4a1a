import { ShieldCheck, WifiOff } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { PageHeader } from '../../components/PageHeader';
import { runBenchmark, type BenchmarkResult } from '../../lib/api/models';
import { pickFolder } from '../../lib/api/pickers';
import {
  getSystemInfo,
  logDir,
  openPath,
  ourBizNo,
  setCpuOnly,
  setOurBizNo,
  setStorageDir,
  storageInfo,
  type StorageInfo,
  type SystemInfo,
} from '../../lib/api/system';
import { hasPage } from '../../lib/edition';
import { errorText } from '../../lib/errors';
import { useApp } from '../../lib/store/AppProvider';
import { BizNoPanel } from './BizNoPanel';
import { DevicePanel } from './DevicePanel';
import { EnvironmentPanel } from './EnvironmentPanel';
import { InfoCard } from './InfoCard';
import { StoragePanel } from './StoragePanel';
import { ThemePanel } from './ThemePanel';

export function SettingsPage() {
  const { loadedId, dbPath, notify, refreshModels } = useApp();
  const [storage, setStorage] = useState<StorageInfo | null>(null);
  const [system, setSystem] = useState<SystemInfo | null>(null);
  const [bizNo, setBizNo] = useState('');
  const [bench, setBench] = useState<BenchmarkResult | null>(null);
  const [measuring, setMeasuring] = useState(false);

  const loadSystem = useCallback(() => getSystemInfo().then(setSystem), []);

  useEffect(() => {
    storageInfo().then(setStorage, () => undefined);
    ourBizNo().then(setBizNo, () => undefined);
  }, []);

  // The facts change with the loaded model and the connected database.
  useEffect(() => {
    loadSystem().catch(() => undefined);
  }, [loadSystem, loadedId, dbPath]);

  const changeFolder = async () => {
    const path = await pickFolder('결과·증빙을 저장할 폴더');
    if (!path) return;
    try {
      const info = await setStorageDir(path);
      setStorage(info);
      notify('success', '저장 폴더를 바꿨어요', info.path);
    } catch (error) {
      notify('error', '이 폴더는 쓸 수 없어요', errorText(error));
    }
  };

  const resetFolder = () => {
    setStorageDir(null).then(setStorage, () => undefined);
  };

  const openFolder = (path: string) => {
    openPath(path).catch((error: unknown) => notify('error', '폴더를 열지 못했어요', errorText(error)));
  };

  const saveBizNo = async () => {
    try {
      const saved = await setOurBizNo(bizNo);
      setBizNo(saved);
      notify(
        'success',
        saved === '' ? '우리 사업자번호를 지웠습니다' : `우리 사업자번호 ${saved} 저장`,
        '세금계산서를 가져올 때 매입·매출을 나눕니다.',
      );
    } catch (error) {
      notify('error', '저장하지 못했습니다', errorText(error));
    }
  };

  const toggleCpuOnly = async (current: boolean) => {
    const next = !current;
    try {
      await setCpuOnly(next);
      await loadSystem();
      await refreshModels();
      notify('success', next ? 'CPU 만 사용합니다' : '그래픽카드 자동 가속을 사용합니다', '모델을 다시 로드하면 적용됩니다.');
    } catch (error) {
      notify('error', '설정 저장 실패', errorText(error));
    }
  };

  const measure = async () => {
    setMeasuring(true);
    try {
      setBench(await runBenchmark(5));
    } catch (error) {
      notify('error', '성능 측정 실패', errorText(error));
    } finally {
      setMeasuring(false);
    }
  };

  const openLogs = async () => {
    try {
      const dir = await logDir();
      if (dir !== null) await openPath(dir);
    } catch (error) {
      notify('error', '로그 폴더를 열 수 없습니다', errorText(error));
    }
  };

  const copy = (label: string, value: string) => {
    navigator.clipboard
      .writeText(value)
      .then(() => notify('success', '복사됨', label))
      .catch(() => undefined);
  };

  return (
    <div className="mx-auto max-w-4xl space-y-5 pb-10">
      <PageHeader title="시스템" />

      <div className="grid grid-cols-2 gap-4">
        <InfoCard icon={WifiOff} title="완전 오프라인" text="모든 추론·저장이 이 PC 에서만 수행됩니다. 외부 전송 0 바이트." />
        {/* The database is connected on the history page; other editions never open one. */}
        {hasPage('history') && (
          <InfoCard
            icon={ShieldCheck}
            title="암호화 저장"
            text="Argon2 키 유도 + AES-256-GCM. 다른 PC 에서 DB 를 열어도 복호화 불가."
          />
        )}
      </div>

      <ThemePanel />
      <StoragePanel storage={storage} onChange={() => void changeFolder()} onReset={resetFolder} onOpen={openFolder} />
      {/* The number sorts imported tax invoices, which only the ledger takes. */}
      {hasPage('ledger') && <BizNoPanel value={bizNo} onChange={setBizNo} onSave={() => void saveBizNo()} />}
      <DevicePanel
        system={system}
        bench={bench}
        measuring={measuring}
        onMeasure={() => void measure()}
        onToggleCpuOnly={(current) => void toggleCpuOnly(current)}
      />
      <EnvironmentPanel
        system={system}
        showPdf={['workspace', 'batch', 'mask', 'table'].some(hasPage)}
        showDb={hasPage('history') || dbPath !== null}
        onOpenLogs={() => void openLogs()}
        onCopy={copy}
      />
    </div>
  );
}
