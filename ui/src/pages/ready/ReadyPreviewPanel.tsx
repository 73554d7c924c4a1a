import { LoaderCircle } from 'lucide-react';
import { useState } from 'react';
import { classNames } from '../../components/classNames';
import type { ReadyPreview } from '../../lib/api/ready';
import { CHUNK_KINDS, previewSummary, spanGrid } from './readyRules';

type Tab = 'md' | 'chunks' | 'tables';

export function ReadyPreviewPanel({ reply, error, loading }: { reply: ReadyPreview | null; error: string | null; loading: boolean }) {
  const [tab, setTab] = useState<Tab>('md');
  const r = reply?.result;
  const tabs: [Tab, string][] = [
    ['md', 'Markdown'],
    ['chunks', r ? `AI 질문용 카드 (${r.chunks})` : 'AI 질문용 카드'],
    ['tables', r ? `표 (${r.tables})` : '표'],
  ];
  return (
    <div className="space-y-3 text-sm">
      {r && (
        <div className="text-slate-300" data-testid="ready-summary-line">
          {previewSummary(r).join(' · ')}
          {r.pii > 0 && <span className="text-amber-300">{` · 개인정보 ${r.pii}곳 가림`}</span>}
        </div>
      )}
      <div className="flex items-center gap-1" role="tablist">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={classNames('shrink-0 whitespace-nowrap rounded px-3 py-1 text-xs', tab === id ? 'bg-brand-500 text-white' : 'bg-ink-800 text-slate-300')}
            onClick={() => setTab(id)}
          >
            {label}
          </button>
        ))}
        <span className="ml-auto text-xs text-slate-500">미리 보기는 저장하지 않아요</span>
      </div>
      <div className="min-h-40 rounded-lg bg-ink-800/40 p-3" data-testid="ready-preview">
        {loading ? (
          <div className="flex items-center gap-2 text-slate-400">
            <LoaderCircle size={14} className="animate-spin" aria-hidden /> 읽는 중…
          </div>
        ) : error !== null ? (
          <p className="text-red-400">{error}</p>
        ) : !reply || !r ? null : r.status !== 'ok' ? (
          <p className="text-amber-300">{r.message}</p>
        ) : tab === 'md' ? (
          <div>
            <pre className="font-sans whitespace-pre-wrap">{reply.markdown}</pre>
            {reply.markdownCut && <p className="mt-2 text-xs text-slate-500">… 미리 보기는 앞부분만 (저장하면 전부)</p>}
          </div>
        ) : tab === 'chunks' ? (
          <div className="space-y-2">
            {reply.chunks.map((c, i) => (
              <div key={i} className="rounded bg-ink-800 p-2">
                <div className="mb-1 flex gap-2 text-xs text-slate-400">
                  <span>{`#${i + 1}`}</span>
                  <span>{CHUNK_KINDS[c.kind] ?? c.kind}</span>
                  <span>{`약 ${c.tokens} 토큰`}</span>
                  {c.headingPath.length > 0 && <span>{c.headingPath.join(' › ')}</span>}
                </div>
                <div className="whitespace-pre-wrap">{c.text}</div>
              </div>
            ))}
            {r.chunks > reply.chunks.length && (
              <p className="text-xs text-slate-500">{`… 앞 ${reply.chunks.length}개만 보여요 (저장하면 ${r.chunks}개 모두)`}</p>
            )}
          </div>
        ) : reply.tables.length === 0 ? (
          <p className="text-slate-400">표가 없어요 (꾸밈용 상자는 빼요)</p>
        ) : (
          <div className="space-y-3">
            {reply.tables.map((t, i) => (
              <div key={i}>
                <div className="mb-1 text-xs text-slate-400">{`표${i + 1} · ${t.rows}행 × ${t.cols}열${t.caption ? ` · ${t.caption}` : ''}`}</div>
                <table className="border-collapse text-xs">
                  <tbody>
                    {spanGrid(t).map((row, r2) => (
                      <tr key={r2}>
                        {row.map((cell) => (
                          <td
                            key={`${cell.row}:${cell.col}`}
                            rowSpan={cell.rowSpan}
                            colSpan={cell.colSpan}
                            className={classNames('border border-ink-700 px-2 py-1', cell.row === 0 && 'bg-ink-800 font-bold')}
                          >
                            {cell.text}
                          </td>
                        ))}
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            ))}
            {r.tables > reply.tables.length && <p className="text-xs text-slate-500">{`… 앞 ${reply.tables.length}개만 보여요`}</p>}
          </div>
        )}
      </div>
    </div>
  );
}
