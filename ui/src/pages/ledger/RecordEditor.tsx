import { FileText, Save, ShieldCheck } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { EmptyState } from '../../components/EmptyState';
import { FieldsEditor } from '../../components/FieldsEditor';
import { PanelHeader } from '../../components/PanelHeader';
import type { LedgerRecord } from '../../lib/api/ledger';

interface RecordEditorProps {
  record: LedgerRecord | null;
  onChange: (record: LedgerRecord) => void;
  onSave: (verify: boolean) => void;
}

function title(r: LedgerRecord | null): string {
  if (!r) return '상세';
  return r.id === 0 ? '새 문서' : `문서 #${r.id}`;
}

// The editor card: the open record's fields and memo, changed in page state until saved.
export function RecordEditor({ record, onChange, onSave }: RecordEditorProps) {
  return (
    <Card className="col-span-5 flex min-h-0 flex-col">
      <PanelHeader
        icon={FileText}
        title={title(record)}
        subtitle={record && record.id !== 0 ? `수정 ${record.updated_at}` : '줄을 고르면 여기서 고칠 수 있습니다'}
      />
      {record === null ? (
        <EmptyState
          icon={FileText}
          title="문서를 선택하세요"
          desc="금액이나 품목을 고친 뒤 저장하면 Excel·HTML 사본도 함께 갱신됩니다 (자동 갱신 폴더를 정한 경우)."
        />
      ) : (
        <>
          <div className="min-h-0 flex-1 space-y-3 overflow-y-auto p-4">
            <FieldsEditor fields={record} onChange={(fields) => onChange({ ...record, ...fields })} />
            <label className="flex flex-col gap-1 text-sm">
              <span className="text-xs text-slate-400">메모</span>
              <input
                aria-label="메모"
                placeholder="선택 사항"
                className="rounded bg-ink-800 px-2 py-1"
                value={record.memo}
                onChange={(e) => onChange({ ...record, memo: e.target.value })}
              />
            </label>
          </div>
          <div className="flex justify-end gap-2 border-t border-ink-700 px-4 py-3">
            <Button icon={Save} onClick={() => onSave(false)}>
              저장
            </Button>
            <Button variant="success" icon={ShieldCheck} onClick={() => onSave(true)}>
              {record.is_verified ? '검증 유지하고 저장' : '검증 완료로 저장'}
            </Button>
          </div>
        </>
      )}
    </Card>
  );
}
