import { Copy, Cpu, Database, FileText, FolderTree, Info, type LucideIcon } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { PanelHeader } from '../../components/PanelHeader';
import { classNames } from '../../components/classNames';
import type { SystemInfo } from '../../lib/api/system';

const PENDING = '…';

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

interface EnvironmentPanelProps {
  system: SystemInfo | null;
  // Only editions with a page that reads PDFs show the PDF engine's state.
  showPdf: boolean;
  // Only editions that keep a history database show it.
  showDb: boolean;
  onOpenLogs: () => void;
  onCopy: (label: string, value: string) => void;
}

// Version, execution provider, folders and database, for support.
export function EnvironmentPanel({ system, showPdf, showDb, onOpenLogs, onCopy }: EnvironmentPanelProps) {
  return (
    <Card>
      <PanelHeader
        icon={Info}
        title="환경 정보"
        right={
          <Button variant="secondary" size="sm" icon={FolderTree} onClick={onOpenLogs}>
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
        <InfoRow icon={FolderTree} label="모델 폴더" value={system?.models_dir ?? PENDING} mono copy onCopy={onCopy} />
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
        {showDb && <InfoRow icon={Database} label="DB" value={system?.db_path ?? '연결 안 됨'} mono />}
      </div>
    </Card>
  );
}
