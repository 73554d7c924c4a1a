import { Card } from '../../components/Card';
import type { ReadyOptions } from '../../lib/api/ready';

// Whether personal data is hidden and how, and the size of the question cards.
export function ReadySettingsPanel({ options, onChange }: { options: ReadyOptions; onChange: (next: ReadyOptions) => void }) {
  return (
    <Card className="space-y-2 p-4 text-sm" role="region" aria-label="설정">
      <div className="font-semibold text-white">설정</div>
      <label className="flex items-center gap-2" title="주민등록번호·전화번호·이메일·계좌·카드·이름 등을 찾아 가려요">
        <input type="checkbox" checked={options.mask} onChange={(e) => onChange({ ...options, mask: e.target.checked })} />
        개인정보 가리기 (권장)
      </label>
      {options.mask && (
        <div className="space-y-1 pl-5">
          <label className="flex items-center gap-2">
            <input type="radio" name="ready-pseudonym" checked={!options.pseudonym} onChange={() => onChange({ ...options, pseudonym: false })} />
            별표로 (010-****-****)
          </label>
          <label
            className="flex items-center gap-2"
            title="같은 사람·같은 번호는 같은 기호라 AI 가 관계를 잃지 않아요. 원래 값과 대응표는 남기지 않아요"
          >
            <input type="radio" name="ready-pseudonym" checked={options.pseudonym} onChange={() => onChange({ ...options, pseudonym: true })} />
            기호로 ([이름1]·[전화번호1])
          </label>
        </div>
      )}
      <label className="flex items-center gap-2" title="AI 에 질문할 때 찾아 읽는 카드 한 장의 크기. 잘 모르면 보통">
        카드 크기
        <select
          aria-label="카드 크기"
          className="rounded bg-ink-800 px-2 py-1"
          value={options.chunkTokens}
          onChange={(e) => onChange({ ...options, chunkTokens: Number(e.target.value) })}
        >
          <option value={500}>작게 (약 500)</option>
          <option value={1000}>보통 (약 1000)</option>
          <option value={2000}>크게 (약 2000)</option>
        </select>
      </label>
      <p className="text-xs text-slate-500">글자 없는 그림·스캔본은 건너뛰어요 (사진 속 글자는 Velmora Doc·Mask).</p>
    </Card>
  );
}
