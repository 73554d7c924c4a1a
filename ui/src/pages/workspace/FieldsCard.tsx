import { BookOpen } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { FieldsEditor } from '../../components/FieldsEditor';
import type { ExtractedFields } from '../../lib/fields/fields';

export interface FieldsCardProps {
  fields: ExtractedFields;
  onChange: (fields: ExtractedFields) => void;
  ledgerId: number;
  dbOpen: boolean;
  onSave: () => void;
  onShowLedger: () => void;
}

export function FieldsCard({ fields, onChange, ledgerId, dbOpen, onSave, onShowLedger }: FieldsCardProps) {
  return (
    <Card className="space-y-3 p-4" aria-label="항목 추출" role="region">
      <div className="flex items-start gap-2">
        <div className="flex-1">
          <div className="font-semibold text-white">항목 추출</div>
          <div className="text-xs text-slate-500">자동으로 뽑은 값입니다. 틀린 곳을 고친 뒤 장부에 저장하세요</div>
        </div>
        {ledgerId > 0 && (
          <button type="button" className="text-xs text-brand-300 hover:underline" onClick={onShowLedger}>
            {`장부 #${ledgerId} 보기`}
          </button>
        )}
      </div>
      <FieldsEditor fields={fields} onChange={onChange} />
      <Button
        variant="primary"
        icon={BookOpen}
        className="w-full"
        disabled={!dbOpen}
        title={dbOpen ? undefined : '장부 화면에서 DB 를 먼저 연결하세요'}
        onClick={onSave}
      >
        {!dbOpen ? 'DB 연결 후 저장 가능' : ledgerId > 0 ? '장부 수정 저장' : '장부에 저장'}
      </Button>
    </Card>
  );
}
