import { Plus } from 'lucide-react';
import { useState } from 'react';
import { Button } from '../../components/Button';
import { classNames } from '../../components/classNames';
import type { DocFinding, DocScan } from '../../lib/api/mask';
import { paragraphRuns } from './maskRules';

export interface DocViewerProps {
  scan: DocScan;
  onFindings: (findings: DocFinding[]) => void;
  onAddText: (text: string) => boolean;
}

// A document's paragraphs with the characters to hide marked; text typed here is hidden wherever it
// occurs.
export function DocViewer({ scan, onFindings, onAddText }: DocViewerProps) {
  const [typed, setTyped] = useState('');
  const [all, setAll] = useState(false);
  const nonBlank = scan.paras.map((p, i) => ({ p, i })).filter(({ p }) => p.trim() !== '');
  const shown = all ? nonBlank : nonBlank.filter(({ i }) => scan.findings.some((f) => f.para === i));
  const add = () => {
    if (onAddText(typed)) setTyped('');
  };
  return (
    <div className="space-y-3 text-sm">
      {scan.images > 0 && (
        <p className="rounded-lg bg-amber-500/10 p-3 text-xs text-amber-300">
          {`문서 안 그림 ${scan.images}개 속 글자는 가리지 않아요. 그림에 신분증·서류 사진이 있으면 한글에서 그림을 지우거나, 그림 파일을 따로 넣어 가려 주세요.`}
        </p>
      )}
      <div className="flex gap-2">
        <input
          aria-label="가릴 글자"
          className="min-w-0 flex-1 rounded bg-ink-800 px-2 py-1"
          placeholder="못 찾은 글자를 적으세요 (예: 홍길동) — 문서 전체에서 찾아 가려요"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && add()}
        />
        <Button size="sm" icon={Plus} onClick={add}>
          가릴 글자 더하기
        </Button>
      </div>
      <label className="flex items-center gap-1 text-xs text-slate-400">
        <input type="checkbox" checked={all} onChange={(e) => setAll(e.target.checked)} />
        {`모든 문단 보기 (${nonBlank.length})`}
      </label>
      {shown.length === 0 ? (
        <p className="text-slate-400">찾은 개인정보가 없어요. 위에 글자를 적어 직접 가릴 수 있어요.</p>
      ) : (
        <div className="max-h-[50vh] space-y-2 overflow-y-auto">
          {shown.map(({ p, i }) => (
            <p key={i} data-testid="mask-para" className="leading-7 whitespace-pre-wrap">
              {paragraphRuns(p, scan.findings, i).map((run, r) => {
                if (run.finding === null) return <span key={r}>{run.text}</span>;
                const f = scan.findings[run.finding];
                const index = run.finding;
                return (
                  <button
                    key={r}
                    type="button"
                    title={`${f?.label ?? ''} — 눌러서 ${f?.on ? '가리지 않기' : '가리기'}`}
                    className={classNames('rounded px-0.5', f?.on ? 'bg-redact text-redact ring-2 ring-red-500' : 'outline-2 outline-slate-400 outline-dashed')}
                    onClick={() => onFindings(scan.findings.map((g, j) => (j === index ? { ...g, on: !g.on } : g)))}
                  >
                    {run.text}
                  </button>
                );
              })}
            </p>
          ))}
        </div>
      )}
      <p className="text-xs text-slate-500">검은 칸을 누르면 켜고 끕니다 · 저장하면 그 글자가 * 로 바뀝니다</p>
    </div>
  );
}
