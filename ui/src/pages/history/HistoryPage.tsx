import { BadgeCheck, Database, DatabaseZap, Lock, Search } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { CategoryBadge } from '../../components/category';
import { ConnectDbCard } from '../../components/ConnectDbCard';
import { classNames } from '../../components/classNames';
import { EmptyState } from '../../components/EmptyState';
import { PageHeader } from '../../components/PageHeader';
import { RowDeleteButton } from '../../components/RowDeleteButton';
import { SearchBox } from '../../components/SearchBox';
import { baseName } from '../../lib/paths';
import { useApp } from '../../lib/store/AppProvider';
import { detailTitle, rowNumber, useHistoryRows } from './useHistoryRows';

const TITLE = '처리 이력';

export function HistoryPage() {
  const { connectDb } = useApp();
  const h = useHistoryRows();

  if (h.dbPath === null) {
    return (
      <div className="flex h-full flex-col">
        <PageHeader title={TITLE} desc="결과는 이 PC 의 하드웨어 ID 로 유도한 키로 AES-256-GCM 암호화되어 저장됩니다." />
        <ConnectDbCard
          icon={DatabaseZap}
          title="DB 가 연결되지 않았습니다"
          desc="기존 DB 를 열거나 새로 만드세요. 다른 PC 로 복사된 DB 는 복호화되지 않습니다."
          onNew={() => void connectDb('new')}
          onOpen={() => void connectDb('open')}
        />
      </div>
    );
  }

  return (
    <div className="flex h-full flex-col">
      <PageHeader
        title={TITLE}
        desc={`${baseName(h.dbPath)} · ${h.rows.length}건`}
        right={
          <Button icon={Database} onClick={() => void connectDb('open')}>
            다른 DB
          </Button>
        }
      />
      <div className="grid min-h-0 flex-1 grid-cols-12 gap-4">
        <Card className="col-span-5 flex min-h-0 flex-col p-3">
          <SearchBox
            className="mb-2"
            label="검색"
            placeholder="파일명 · 유형 · 모델로 검색"
            value={h.keyword}
            onChange={h.setKeyword}
          />
          <div className="min-h-0 flex-1 space-y-1 overflow-y-auto">
            {h.rows.length === 0 ? (
              <EmptyState icon={Search} title="문서가 없습니다" desc="작업 공간에서 결과를 'DB 저장' 하면 여기에 나타납니다." />
            ) : (
              h.rows.map((row) => (
                <div
                  key={row.id}
                  role="row"
                  aria-selected={row.id === h.selectedId}
                  className={classNames(
                    'group flex cursor-pointer items-center gap-2 rounded-lg px-3 py-2',
                    row.id === h.selectedId ? 'bg-brand-500/15 ring-1 ring-brand-500/40' : 'hover:bg-ink-800/60',
                  )}
                  onClick={() => void h.open(row.id)}
                >
                  <div className="min-w-0 flex-1">
                    <div className="flex items-center gap-1 text-sm text-white">
                      <span className="truncate">{row.file_name}</span>
                      {row.is_verified && <BadgeCheck size={14} aria-label="검증됨" className="shrink-0 text-emerald-400" />}
                    </div>
                    <div className="flex items-center gap-1 text-xs text-slate-500">
                      <CategoryBadge category={row.domain_type} />
                      <span className="truncate">{`${row.model_id} · ${row.created_at}`}</span>
                    </div>
                  </div>
                  <span className="font-mono text-[11px] text-slate-500">{rowNumber(row.id)}</span>
                  <RowDeleteButton onDelete={() => void h.remove(row.id)} />
                </div>
              ))
            )}
          </div>
        </Card>
        <Card className="col-span-7 flex min-h-0 flex-col p-4">
          <div className="mb-3 flex items-center gap-2">
            <Lock size={16} aria-hidden className="text-brand-300" />
            <div>
              <div className="text-sm font-semibold text-white">{h.selectedId === null ? '상세' : detailTitle(h.selectedId)}</div>
              <div className="text-xs text-slate-500">복호화된 JSON</div>
            </div>
          </div>
          {h.detail === null ? (
            <EmptyState icon={Lock} title="문서를 선택하세요" desc="선택한 문서만 메모리에서 복호화됩니다." />
          ) : (
            <pre data-testid="history-detail" className="min-h-0 flex-1 overflow-auto font-mono text-xs whitespace-pre text-slate-300">
              {h.detail}
            </pre>
          )}
        </Card>
      </div>
    </div>
  );
}
