import { ShieldCheck, WifiOff } from 'lucide-react';
import { PageHeader } from '../../components/PageHeader';
import { logDir, openPath } from '../../lib/api/system';
import { hasPage } from '../../lib/edition';
import { errorText } from '../../lib/errors';
import { useApp } from '../../lib/store/AppProvider';
import { BizNoPanel } from './BizNoPanel';
import { DevicePanel } from './DevicePanel';
import { EnvironmentPanel } from './EnvironmentPanel';
import { InfoCard } from './InfoCard';
import { StoragePanel } from './StoragePanel';
import { ThemePanel } from './ThemePanel';
import { useBizNo } from './useBizNo';
import { useDevice } from './useDevice';
import { useStorageFolder } from './useStorageFolder';

export function SettingsPage() {
  const { dbPath, notify } = useApp();
  const folder = useStorageFolder();
  const biz = useBizNo();
  const device = useDevice();

  const openFolder = (path: string) => {
    openPath(path).catch((error: unknown) => notify('error', '폴더를 열지 못했어요', errorText(error)));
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
      <StoragePanel
        storage={folder.storage}
        onChange={() => void folder.change()}
        onReset={folder.reset}
        onOpen={openFolder}
      />
      {/* The number sorts imported tax invoices, which only the ledger takes. */}
      {hasPage('ledger') && <BizNoPanel value={biz.bizNo} onChange={biz.setBizNo} onSave={() => void biz.save()} />}
      <DevicePanel
        system={device.system}
        bench={device.bench}
        measuring={device.measuring}
        onMeasure={() => void device.measure()}
        onToggleCpuOnly={(current) => void device.toggleCpuOnly(current)}
      />
      <EnvironmentPanel
        system={device.system}
        showPdf={['workspace', 'batch', 'mask', 'table'].some(hasPage)}
        showDb={hasPage('history') || dbPath !== null}
        onOpenLogs={() => void openLogs()}
        onCopy={copy}
      />
    </div>
  );
}
