import { BadgeCheck, Plus, Receipt } from 'lucide-react';
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import { EmptyState } from '../../components/EmptyState';
import { RowDeleteButton } from '../../components/RowDeleteButton';
import { SearchBox } from '../../components/SearchBox';
import type { LedgerRecord } from '../../lib/api/ledger';
import { checkFields } from '../../lib/fields/checkFields';
import { formatWon } from '../../lib/fields/fields';
import { originText, rowWindow, vendorText } from './ledgerRules';
import type { LedgerRecords } from './useLedgerRecords';

// Rows have one height, so a long ledger draws only the rows in view.
const ROW_HEIGHT = 52;
const ROW_MARGIN = 12;
const ROWS_UNMEASURED = 60;

interface LedgerListProps {
  ledger: LedgerRecords;
  onOpenEvidence: (path: string) => void;
  onAdd: () => void;
}

interface RowProps {
  record: LedgerRecord;
  selected: boolean;
  warnings: string[] | null;
  onOpen: (r: LedgerRecord) => void;
  onDelete: (id: number) => void;
  onOpenEvidence: (path: string) => void;
}

// One row; memoised so that typing in the search redraws only the rows that come and go.
const LedgerRow = memo(function LedgerRow({ record: r, selected, warnings, onOpen, onDelete, onOpenEvidence }: RowProps) {
  const vendor = vendorText(r);
  return (
    <tr
      aria-selected={selected}
      style={{ height: ROW_HEIGHT }}
      className={classNames('group cursor-pointer border-t border-ink-700/60', selected ? 'bg-brand-500/15' : 'hover:bg-ink-800/60')}
      onClick={() => onOpen(r)}
    >
      <td className="px-2 py-2 whitespace-nowrap text-slate-300">{r.doc_date || '-'}</td>
      <td className="px-2 py-2">
        <div className="flex gap-1 overflow-hidden">
          <span className="rounded bg-ink-700 px-1.5 py-0.5 text-[11px] text-slate-200">{r.doc_type || '기타'}</span>
          {r.direction !== '' && (
            <span
              className={classNames(
                'rounded px-1.5 py-0.5 text-[11px]',
                r.direction === '매출' ? 'bg-sky-500/15 text-sky-300' : 'bg-violet-500/15 text-violet-300',
              )}
            >
              {r.direction}
            </span>
          )}
        </div>
      </td>
      <td className="min-w-0 px-2 py-2">
        <div className="flex items-center gap-1">
          <span className={classNames('truncate', vendor === null ? 'text-slate-500' : 'text-white')}>
            {vendor ?? '(거래처 없음)'}
          </span>
          {r.is_verified && <BadgeCheck size={14} aria-label="검증됨" className="shrink-0 text-emerald-400" />}
          {warnings && (
            <span title={warnings.join('\n')} className="shrink-0 rounded bg-amber-500/15 px-1.5 text-[11px] text-amber-300">
              확인
            </span>
          )}
        </div>
        <div className="flex min-w-0 items-center gap-1 text-xs text-slate-500">
          {r.evidence_path !== '' && (
            <button
              type="button"
              title={r.evidence_path}
              className="shrink-0 whitespace-nowrap text-brand-300 hover:underline"
              onClick={(e) => {
                e.stopPropagation();
                onOpenEvidence(r.evidence_path);
              }}
            >
              증빙
            </button>
          )}
          <span className="truncate">{originText(r)}</span>
        </div>
      </td>
      <td className="px-2 py-2 text-right whitespace-nowrap tabular-nums text-white">{formatWon(r.total_amount)}</td>
      <td className="w-8 px-1 py-2">
        <RowDeleteButton onDelete={() => onDelete(r.id)} />
      </td>
    </tr>
  );
});

// The list card: search, the two toggles, "직접 추가" and the table of visible records.
export function LedgerList({ ledger: l, onOpenEvidence, onAdd }: LedgerListProps) {
  // The warnings of each record that needs checking, worked out once per list.
  const doubts = useMemo(() => {
    const now = new Date();
    const out = new Map<number, string[]>();
    for (const r of l.records) {
      if (r.is_verified) continue;
      const check = checkFields(r, now);
      if (check.suspects.size > 0) out.set(r.id, check.warnings);
    }
    return out;
  }, [l.records]);
  const { setSelected, remove } = l;
  const box = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 0 });
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setView({ top: el.scrollTop, height: el.clientHeight });
    measure();
    el.addEventListener('scroll', measure, { passive: true });
    // Shown again after another page: the height comes back with the next resize.
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    resize?.observe(el);
    return () => {
      el.removeEventListener('scroll', measure);
      resize?.disconnect();
    };
  }, []);
  const rows = l.visible.length;
  const { first, last } = rowWindow(view.top, view.height, rows, ROW_HEIGHT, ROW_MARGIN, ROWS_UNMEASURED);

  return (
    <Card className="col-span-7 flex min-h-0 flex-col p-3">
      <div className="mb-2 flex items-center gap-2">
        <SearchBox
          className="flex-1"
          label="장부 검색"
          placeholder="거래처 · 사업자번호 · 품목 · 메모 검색"
          value={l.search}
          onChange={l.setSearch}
        />
        <Button
          size="sm"
          variant={l.needsCheckOnly ? 'primary' : 'secondary'}
          aria-pressed={l.needsCheckOnly}
          title="잘못 읽었을 수 있는 칸이 있는 문서만"
          onClick={() => l.setNeedsCheckOnly(!l.needsCheckOnly)}
        >
          {`확인 필요 ${l.checkCount}`}
        </Button>
        <Button
          size="sm"
          variant={l.unverifiedOnly ? 'primary' : 'secondary'}
          aria-pressed={l.unverifiedOnly}
          onClick={() => l.setUnverifiedOnly(!l.unverifiedOnly)}
        >
          미검증만
        </Button>
        <Button size="sm" icon={Plus} onClick={onAdd}>
          직접 추가
        </Button>
      </div>
      <div ref={box} className="min-h-0 flex-1 overflow-y-auto" data-testid="ledger-scroll">
        {l.visible.length === 0 ? (
          <EmptyState
            icon={Receipt}
            title={l.records.length > 0 ? '검색 결과가 없습니다' : '장부가 비어 있습니다'}
            desc="작업 공간이나 배치 처리에서 OCR 결과를 '장부에 저장' 하면 여기에 쌓입니다."
          />
        ) : (
          <table className="w-full table-fixed text-sm" aria-label="장부" data-rows={rows}>
            <thead className="sticky top-0 bg-ink-900 text-xs text-slate-400">
              <tr>
                <th className="w-24 px-2 py-2 text-left font-medium">날짜</th>
                <th className="w-28 px-2 py-2 text-left font-medium">종류</th>
                <th className="px-2 py-2 text-left font-medium">거래처</th>
                <th className="w-28 px-2 py-2 text-right font-medium">합계</th>
                <th className="w-8" />
              </tr>
            </thead>
            <tbody>
              {first > 0 && <tr aria-hidden style={{ height: first * ROW_HEIGHT }} />}
              {l.visible.slice(first, last).map((r) => (
                <LedgerRow
                  key={r.id}
                  record={r}
                  selected={l.selected !== null && l.selected.id === r.id}
                  warnings={doubts.get(r.id) ?? null}
                  onOpen={setSelected}
                  onDelete={remove}
                  onOpenEvidence={onOpenEvidence}
                />
              ))}
              {last < rows && <tr aria-hidden style={{ height: (rows - last) * ROW_HEIGHT }} />}
            </tbody>
          </table>
        )}
      </div>
    </Card>
  );
}
