import { CheckCircle2, Circle, FileDown, Save } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import type { Review } from './workspaceRules';

export interface ReviewCardProps {
  review: Review;
  original: string;
  ocr: boolean;
  hasFields: boolean;
  dbOpen: boolean;
  onEdit: (patch: Partial<Review>) => void;
  onSave: () => void;
  onCsv: () => void;
}

export function ReviewCard({ review, original, ocr, hasFields, dbOpen, onEdit, onSave, onCsv }: ReviewCardProps) {
  const label = ocr ? '검증 텍스트' : '검증 라벨';
  return (
    <Card className="space-y-3 p-4 text-sm" aria-label="사람 검증" role="region">
      <div className="flex items-center gap-2">
        <div className="flex-1">
          <div className="font-semibold text-white">사람 검증</div>
          <div className="text-xs text-slate-500">AI 결과를 확인·수정한 뒤 DB·CSV 로 저장합니다</div>
        </div>
        {review.text !== original && <span className="rounded bg-amber-500/15 px-2 py-0.5 text-xs text-amber-300">수정됨</span>}
      </div>
      <label className="flex flex-col gap-1">
        <span className="text-xs text-slate-400">{label}</span>
        <textarea
          aria-label={label}
          rows={ocr ? 8 : 2}
          className="rounded bg-ink-800 px-2 py-1"
          placeholder="AI 결과가 여기에 표시됩니다"
          value={review.text}
          onChange={(e) => onEdit({ text: e.target.value })}
        />
      </label>
      <div className="grid grid-cols-2 gap-2">
        <label className="flex flex-col gap-1">
          <span className="text-xs text-slate-400">검증자</span>
          <input aria-label="검증자" className="rounded bg-ink-800 px-2 py-1" placeholder="이름" value={review.verifier} onChange={(e) => onEdit({ verifier: e.target.value })} />
        </label>
        <label className="flex flex-col gap-1">
          <span className="text-xs text-slate-400">메모</span>
          <input aria-label="메모" className="rounded bg-ink-800 px-2 py-1" placeholder="선택 사항" value={review.memo} onChange={(e) => onEdit({ memo: e.target.value })} />
        </label>
      </div>
      <button
        type="button"
        aria-pressed={review.verified}
        onClick={() => onEdit({ verified: !review.verified })}
        className={classNames('flex w-full items-center gap-2 rounded-lg px-3 py-2', review.verified ? 'bg-emerald-500/15 text-emerald-300' : 'bg-ink-800 text-slate-300')}
      >
        {review.verified ? <CheckCircle2 size={16} aria-hidden /> : <Circle size={16} aria-hidden />}
        {review.verified ? '검증 완료됨 (클릭하여 취소)' : '내용 확인 — 검증 완료로 표시'}
      </button>
      <div className="flex gap-2">
        <Button
          variant="primary"
          icon={Save}
          className="flex-1"
          disabled={!dbOpen}
          title={!dbOpen ? '장부 DB 가 연결되지 않았습니다' : hasFields ? '장부에 넣고 처리 이력에도 남깁니다' : undefined}
          onClick={onSave}
        >
          {hasFields ? '장부·이력에 저장' : '처리 이력에 저장'}
        </Button>
        <Button icon={FileDown} onClick={onCsv}>
          CSV
        </Button>
      </div>
    </Card>
  );
}
