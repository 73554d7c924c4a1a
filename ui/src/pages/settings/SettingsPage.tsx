import {
  Building2,
  Copy,
  Cpu,
  Database,
  FileText,
  FolderOpen,
  FolderTree,
  Gauge,
  Info,
  Moon,
  ShieldCheck,
  Sun,
  TriangleAlert,
  WifiOff,
  type LucideIcon,
} from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { PageHeader } from '../../components/PageHeader';
import { PanelHeader } from '../../components/PanelHeader';
import { classNames } from '../../components/classNames';
import { api } from '../../lib/api/api';
import { pickFolder } from '../../lib/api/pickers';
import type { BenchmarkResult, StorageInfo, SystemInfo } from '../../lib/api/types';
import { hasPage } from '../../lib/edition';
import { errorText } from '../../lib/errors';
import { useApp } from '../../lib/store/AppProvider';
import { readTheme, setTheme, type Theme } from '../../lib/theme';
import { benchmarkCells, benchmarkSummary } from './benchmark';

const PENDING = '…';

function InfoCard({ icon: Icon, title, text }: { icon: LucideIcon; title: string; text: string }) {
  return (
    <Card className="flex items-start gap-3 p-4">
      <div className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-emerald-500/15 text-emerald-400">
        <Icon size={18} aria-hidden />
      </div>
      <div>
        <div className="text-sm font-semibold text-white">{title}</div>
        <div className="mt-0.5 text-xs text-slate-400">{text}</div>
      </div>
    </Card>
  );
}

interface InfoRowProps {
  icon: LucideIcon;
  label: string;
  value: string;
  mono?: boolean;
  copy?: boolean;
  onCopy?: (label: string, value: string) => void;
}

function InfoRow({ icon: Icon, label, value, mono = false, copy = false, onCopy }: InfoRowProps) {
  return (
    <div className="flex items-start gap-3 py-2 text-sm" data-testid="info-row">
      <Icon size={16} className="mt-0.5 shrink-0 text-slate-500" aria-hidden />
      <span className="w-24 shrink-0 text-slate-400">{label}</span>
      <span className={classNames('min-w-0 flex-1 break-all text-slate-200', mono && 'font-mono text-xs')}>{value}</span>
      {copy && (
        <button
          type="button"
          title="복사"
          aria-label={`${label} 복사`}
          onClick={() => onCopy?.(label, value)}
          className="shrink-0 text-slate-500 hover:text-slate-200"
        >
          <Copy size={14} aria-hidden />
        </button>
      )}
    </div>
  );
}

export function SettingsPage() {
  const { loadedId, dbPath, notify, refreshModels } = useApp();
  const [storage, setStorage] = useState<StorageInfo | null>(null);
  const [system, setSystem] = useState<SystemInfo | null>(null);
  const [bizNo, setBizNo] = useState('');
  const [theme, setThemeState] = useState<Theme>(() => readTheme());
  const [bench, setBench] = useState<BenchmarkResult | null>(null);
  const [measuring, setMeasuring] = useState(false);

  const loadSystem = useCallback(() => api.systemInfo().then(setSystem), []);

  useEffect(() => {
    api.storageInfo().then(setStorage, () => undefined);
    api.ourBizNo().then(setBizNo, () => undefined);
  }, []);

  useEffect(() => {
    loadSystem().catch(() => undefined);
  }, [loadSystem, loadedId, dbPath]);

  const chooseTheme = (next: Theme) => {
    setTheme(next);
    setThemeState(next);
  };

  const changeFolder = async () => {
    const path = await pickFolder('결과·증빙을 저장할 폴더');
    if (!path) return;
    try {
      const info = await api.setStorageDir(path);
      setStorage(info);
      notify('success', '저장 폴더를 바꿨어요', info.path);
    } catch (error) {
      notify('error', '이 폴더는 쓸 수 없어요', errorText(error));
    }
  };

  const resetFolder = () => {
    api.setStorageDir(null).then(setStorage, () => undefined);
  };

  const openFolder = (path: string) => {
    api.openPath(path).catch((error: unknown) => notify('error', '폴더를 열지 못했어요', errorText(error)));
  };

  const saveBizNo = async () => {
    try {
      const saved = await api.setOurBizNo(bizNo);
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
      await api.setCpuOnly(next);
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
      setBench(await api.runBenchmark(5));
    } catch (error) {
      notify('error', '성능 측정 실패', errorText(error));
    } finally {
      setMeasuring(false);
    }
  };

  const openLogs = async () => {
    try {
      const dir = await api.logDir();
      if (dir !== null) await api.openPath(dir);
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

  const showPdf = ['workspace', 'batch', 'mask', 'table'].some(hasPage);
  const gpuBuild = system?.gpu_build === true;

  return (
    <div className="mx-auto max-w-4xl space-y-5 pb-10">
      <PageHeader title="시스템" />

      <div className="grid grid-cols-2 gap-4">
        <InfoCard icon={WifiOff} title="완전 오프라인" text="모든 추론·저장이 이 PC 에서만 수행됩니다. 외부 전송 0 바이트." />
        <InfoCard
          icon={ShieldCheck}
          title="암호화 저장"
          text="Argon2 키 유도 + AES-256-GCM. 다른 PC 에서 DB 를 열어도 복호화 불가."
        />
      </div>

      <Card>
        <PanelHeader
          icon={theme === 'dark' ? Moon : Sun}
          title="화면 밝기"
          subtitle="밝은 화면이 기본입니다. 어두운 곳에서 쓰면 어둡게로 바꾸세요."
        />
        <div className="flex gap-2 p-5">
          <Button variant={theme === 'light' ? 'primary' : 'secondary'} icon={Sun} onClick={() => chooseTheme('light')}>
            밝게
          </Button>
          <Button variant={theme === 'dark' ? 'primary' : 'secondary'} icon={Moon} onClick={() => chooseTheme('dark')}>
            어둡게
          </Button>
        </div>
      </Card>

      <Card>
        <PanelHeader
          icon={FolderOpen}
          title="저장 폴더"
          subtitle="증빙 보관·결과 파일이 여기에 저장돼요. 이미 저장된 파일은 그대로 두고, 새로 저장하는 것부터 바뀐 폴더로 가요."
        />
        <div className="space-y-3 p-5">
          <div className="flex items-center gap-2 text-sm">
            <code className="rounded-md bg-ink-800 px-2 py-1 font-mono text-xs break-all text-slate-200" data-testid="storage-path">
              {storage?.path ?? PENDING}
            </code>
            {storage?.isDefault && <span className="text-xs text-slate-400">(기본)</span>}
          </div>
          {storage?.cloud && (
            <div className="flex items-start gap-2 rounded-lg bg-amber-500/10 px-3 py-2 text-xs text-amber-300 ring-1 ring-amber-500/30">
              <TriangleAlert size={14} className="mt-0.5 shrink-0" aria-hidden />
              이 폴더는 OneDrive 같은 클라우드로 올라가는 폴더예요. 서류가 PC 밖으로 나가지 않게 하려면 다른 폴더로 바꿔 주세요.
            </div>
          )}
          <div className="flex gap-2">
            <Button variant="primary" icon={FolderOpen} onClick={() => void changeFolder()}>
              폴더 바꾸기
            </Button>
            {storage && !storage.isDefault && (
              <Button variant="secondary" onClick={resetFolder}>
                기본으로
              </Button>
            )}
            {storage && (
              <Button variant="ghost" onClick={() => openFolder(storage.path)}>
                폴더 열기
              </Button>
            )}
          </div>
        </div>
      </Card>

      <Card>
        <PanelHeader
          icon={Building2}
          title="우리 사업자번호"
          subtitle="세금계산서를 가져올 때 공급자가 우리면 매출, 공급받는자가 우리면 매입으로 나눕니다."
        />
        <div className="flex gap-2 p-5">
          <input
            aria-label="우리 사업자번호"
            value={bizNo}
            placeholder="123-45-67891"
            onChange={(e) => setBizNo(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void saveBizNo();
            }}
            className="h-10 flex-1 rounded-lg bg-ink-800 px-3 font-mono text-sm text-white ring-1 ring-ink-600 outline-none focus:ring-brand-500"
          />
          <Button variant="primary" onClick={() => void saveBizNo()}>
            저장
          </Button>
        </div>
      </Card>

      <Card>
        <PanelHeader
          icon={Gauge}
          title="실행 장치 · 성능"
          subtitle={
            gpuBuild
              ? '그래픽카드가 있으면 종류와 상관없이 자동으로 가속하고, 없으면 CPU 로 동작합니다'
              : '이 빌드는 CPU 로만 동작합니다'
          }
          right={
            <Button variant="primary" size="sm" icon={Gauge} loading={measuring} onClick={() => void measure()}>
              {measuring ? '측정 중…' : '이 PC 성능 측정'}
            </Button>
          }
        />
        <div className="space-y-4 p-5">
          {gpuBuild && system && (
            <div className="flex items-center justify-between gap-4">
              <div>
                <div className="text-sm font-medium text-white">CPU 만 사용</div>
                <div className="text-xs text-slate-400">
                  그래픽카드 드라이버 문제로 오류가 나거나, 측정해 보니 CPU 가 더 빠를 때 켜세요.
                </div>
              </div>
              <button
                type="button"
                role="switch"
                aria-checked={system.cpu_only}
                aria-label="CPU 만 사용"
                title={system.cpu_only ? '켜짐' : '꺼짐'}
                onClick={() => void toggleCpuOnly(system.cpu_only)}
                className={classNames(
                  'relative h-6 w-11 shrink-0 rounded-full transition',
                  system.cpu_only ? 'bg-brand-500' : 'bg-ink-600',
                )}
              >
                <span
                  className={classNames(
                    'absolute top-0.5 h-5 w-5 rounded-full bg-[#fff] transition-all',
                    system.cpu_only ? 'left-[22px]' : 'left-0.5',
                  )}
                />
              </button>
            </div>
          )}
          {bench === null ? (
            <p className="text-xs text-slate-400">
              내장 샘플로 이 상품의 모델(문서판: OCR, 이미지·카메라·CCTV판: 탐지·분류)을 CPU 와 그래픽카드에서 각각 돌려 속도를 잽니다. 10~30초 걸립니다.
            </p>
          ) : (
            <div className="space-y-3">
              <div className="text-xs text-slate-400">{benchmarkSummary(bench)}</div>
              <table className="w-full text-sm">
                <thead>
                  <tr className="text-left text-xs text-slate-500">
                    <th className="py-1.5 font-medium">장치</th>
                    <th className="py-1.5 font-medium">{bench.col_a}</th>
                    <th className="py-1.5 font-medium">{bench.col_b}</th>
                    <th className="py-1.5 font-medium">{bench.col_c}</th>
                  </tr>
                </thead>
                <tbody>
                  {bench.rows.map((row) => {
                    const cells = benchmarkCells(row, bench.kind);
                    return (
                      <tr key={row.device} className="border-t border-ink-700">
                        <td className="py-2">
                          <div className="text-white">{cells.device}</div>
                          <div className="text-[11px] text-slate-500">{cells.note}</div>
                        </td>
                        <td className="py-2 font-mono">{cells.a}</td>
                        <td className="py-2 font-mono">{cells.b}</td>
                        <td className="py-2 font-mono">{cells.throughput}</td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
              <div className="rounded-lg bg-brand-500/10 px-3 py-2 text-sm text-brand-300 ring-1 ring-brand-500/25">
                {bench.verdict}
              </div>
            </div>
          )}
        </div>
      </Card>

      <Card>
        <PanelHeader
          icon={Info}
          title="환경 정보"
          right={
            <Button variant="secondary" size="sm" icon={FolderTree} onClick={() => void openLogs()}>
              로그 폴더 열기
            </Button>
          }
        />
        <div className="divide-y divide-ink-700 px-5 py-2">
          <InfoRow icon={Info} label="앱 버전" value={system ? `${system.app_version} · ${system.edition}` : PENDING} mono />
          <InfoRow
            icon={Cpu}
            label="실행 제공자"
            value={system?.current_model ? `${system.execution_provider} · ${system.current_model}` : '모델 미로드'}
          />
          <InfoRow icon={FolderTree} label="모델 폴더" value={system?.models_dir ?? PENDING} mono copy onCopy={copy} />
          {showPdf && (
            <InfoRow
              icon={FileText}
              label="PDF 읽기"
              value={
                system
                  ? system.pdf_engine_ready
                    ? '준비됨'
                    : 'PDF 읽기 부품이 없어요 — 프로그램을 다시 설치해 주세요'
                  : PENDING
              }
            />
          )}
          <InfoRow icon={Database} label="DB" value={system?.db_path ?? '연결 안 됨'} mono />
        </div>
      </Card>
    </div>
  );
}
