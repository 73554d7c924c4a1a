import { Card } from './Card';

// The fine-detection switch: four tiles looked at once more, for small objects.
export function FineDetectionCard({ on, note, onChange }: { on: boolean; note: string; onChange: (on: boolean) => void }) {
  return (
    <Card className="space-y-2 p-4 text-sm" role="region" aria-label="정밀 모드 (작은 물체)">
      <div className="flex items-center gap-2">
        <div className="flex-1">
          <div className="font-semibold text-white">정밀 모드 (작은 물체)</div>
          <div className="text-xs text-slate-500">화면을 4조각으로 나눠 한 번 더 봅니다</div>
        </div>
        <input type="checkbox" role="switch" aria-label="정밀 모드" title={on ? '켜짐' : '꺼짐'} checked={on} onChange={(e) => onChange(e.target.checked)} />
      </div>
      <p className="text-xs text-slate-400">
        {`멀리 있거나 작은 물체를 더 찾지만 처리가 약 5배 느려집니다. ${note} 모델이 모르는 물체(부품·불량 등)는 정밀 모드로도 찾지 못하며, 현장 사진으로 맞춤 학습이 필요합니다.`}
      </p>
    </Card>
  );
}
