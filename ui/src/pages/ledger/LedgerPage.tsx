import {
  Contact,
  FileDown,
  FileSpreadsheet,
  FileUp,
  LayoutDashboard,
  Smartphone,
} from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { Button } from '../../components/Button';
import { ConnectDbCard } from '../../components/ConnectDbCard';
import { PageHeader } from '../../components/PageHeader';
import { StatTile } from '../../components/StatTile';
import { PHONE_ITEM_EVENT, decodePhoneReply } from '../../lib/api/ledger';
import { openPath } from '../../lib/api/system';
import { errorText } from '../../lib/errors';
import { useHostEvent } from '../../lib/events/useHostEvent';
import { formatWon } from '../../lib/fields/fields';
import { baseName } from '../../lib/paths';
import { useApp } from '../../lib/store/AppProvider';
import { LedgerList } from './LedgerList';
import { damagedNote, newRecord, phoneNotice } from './ledgerRules';
import { PhonePanel } from './PhonePanel';
import { RecordEditor } from './RecordEditor';
import { useLedgerRecords } from './useLedgerRecords';
import { useLedgerTransfers } from './useLedgerTransfers';
import { WatchBar } from './WatchBar';

const TITLE = '장부';

// Phone items while the panel is closed: a notice and a reload.
function PhoneItemsToPage() {
  const { ledgerChanged, notify } = useApp();
  useHostEvent(PHONE_ITEM_EVENT, decodePhoneReply, (reply) => {
    if (reply.ok) ledgerChanged();
    const n = phoneNotice(reply);
    notify(n.kind, n.title, n.body);
  });
  return null;
}

function PublishTile({ onChoose }: { onChoose: () => void }) {
  const { publishDir, setPublishDir, notify } = useApp();
  return (
    <div className="rounded-xl bg-ink-800/60 px-4 py-3 ring-1 ring-ink-700" data-testid="publish-tile">
      <div className="text-[11px] tracking-wider text-slate-400 uppercase">자동 갱신 폴더</div>
      <div className="mt-1 truncate text-xs text-slate-300" title={publishDir ?? undefined}>
        {publishDir ?? '꺼짐 — 폴더를 정하면 저장할 때마다 Excel·HTML 갱신'}
      </div>
      <div className="mt-2 flex gap-1">
        {publishDir && (
          <>
            <Button
              size="sm"
              variant="ghost"
              onClick={() => openPath(publishDir).catch((e: unknown) => notify('error', '열기 실패', errorText(e)))}
            >
              열기
            </Button>
            <Button size="sm" variant="ghost" onClick={() => setPublishDir(null)}>
              끄기
            </Button>
          </>
        )}
        <Button size="sm" onClick={onChoose}>
          {publishDir ? '변경' : '설정'}
        </Button>
      </div>
    </div>
  );
}

// The ledger: kept mounted for the whole run, so its list, filters and open record live on while
// another page is shown.
export function LedgerPage() {
  const { dbPath, connectDb, notify, page } = useApp();
  const ledger = useLedgerRecords();
  const { setSelected } = ledger;
  const closeEditor = useCallback(() => setSelected(null), [setSelected]);
  const t = useLedgerTransfers(closeEditor);
  const [phoneOpen, setPhoneOpen] = useState(false);

  useEffect(() => {
    if (page !== 'ledger') setPhoneOpen(false);
  }, [page]);

  const openEvidence = useCallback(
    (path: string) => {
      openPath(path).catch((e: unknown) => notify('error', '증빙 열기 실패', errorText(e)));
    },
    [notify],
  );

  if (dbPath === null) {
    return (
      <div className="flex h-full flex-col">
        <PageHeader title={TITLE} desc="문서에서 뽑은 거래처·날짜·금액·품목을 모아 Excel 과 HTML 로 내보냅니다." />
        <ConnectDbCard
          icon={FileSpreadsheet}
          title="DB 를 먼저 연결하세요"
          desc="장부는 암호화 DB 에 저장됩니다. 새로 만들거나 기존 DB 를 여세요."
          onNew={() => void connectDb('new')}
          onOpen={() => void connectDb('open')}
        />
      </div>
    );
  }

  const empty = ledger.records.length === 0;
  const hasCards = ledger.records.some((r) => r.doc_type === '명함');

  return (
    <div className="flex h-full flex-col">
      <PageHeader
        title={TITLE}
        desc={`${baseName(dbPath)} · 원본은 암호화 DB, Excel·HTML 은 사본입니다`}
        right={
          <div className="flex flex-wrap justify-end gap-2">
            <Button size="sm" icon={FileDown} disabled={t.busy || empty} onClick={() => void t.exportXlsx()}>
              Excel 내보내기
            </Button>
            <Button
              size="sm"
              variant="primary"
              icon={Smartphone}
              title="같은 와이파이의 휴대폰으로 영수증을 찍으면 바로 장부에"
              onClick={() => setPhoneOpen(true)}
            >
              휴대폰으로 찍기
            </Button>
            <Button
              size="sm"
              icon={FileUp}
              disabled={t.busy}
              title="메일로 온 전자세금계산서 XML, 홈택스 '전자세금계산서 목록 조회' 엑셀"
              onClick={() => void t.importEinvoices()}
            >
              세금계산서 가져오기
            </Button>
            <Button size="sm" icon={FileUp} disabled={t.busy} onClick={() => void t.importXlsx()}>
              Excel 가져오기
            </Button>
            {hasCards && (
              <Button
                size="sm"
                icon={Contact}
                title="장부의 명함을 휴대폰 연락처에 넣는 파일(.vcf)로"
                onClick={() => void t.exportCards()}
              >
                명함 → 연락처
              </Button>
            )}
            <Button size="sm" icon={LayoutDashboard} disabled={t.busy || empty} onClick={() => void t.exportHtml()}>
              HTML 대시보드
            </Button>
          </div>
        }
      />
      <div className="mb-4 grid grid-cols-4 gap-3" data-testid="ledger-tiles">
        <StatTile label="문서" value={`${ledger.visible.length}건`} />
        <StatTile label="합계" value={`${formatWon(ledger.total)}원`} />
        <StatTile
          label="미검증"
          value={`${ledger.unverified}건`}
          tone={ledger.unverified !== 0 ? 'text-amber-400' : 'text-emerald-400'}
          state={ledger.unverified !== 0 ? 'attention' : 'clear'}
        />
        <PublishTile onChoose={() => void t.choosePublishDir()} />
      </div>
      {ledger.damaged > 0 && (
        <p role="note" className="mb-3 rounded-lg bg-amber-500/10 px-3 py-2 text-xs text-amber-300">
          {damagedNote(ledger.damaged)}
        </p>
      )}
      <WatchBar />
      <div className="grid min-h-0 flex-1 grid-cols-12 gap-4">
        <LedgerList ledger={ledger} onOpenEvidence={openEvidence} onAdd={() => setSelected(newRecord())} />
        <RecordEditor record={ledger.selected} onChange={setSelected} onSave={(verify) => void ledger.save(verify)} />
      </div>
      {phoneOpen ? <PhonePanel onClose={() => setPhoneOpen(false)} /> : <PhoneItemsToPage />}
    </div>
  );
}
