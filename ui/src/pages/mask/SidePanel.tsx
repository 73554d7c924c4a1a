import { RotateCcw, Save, Trash2 } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import { SIDE_COLUMN } from '../../components/columns';
import type { BoxFinding, DocFinding } from '../../lib/api/mask';
import type { MaskItem } from './maskRules';

export interface SidePanelProps {
  item: MaskItem;
  page: number;
  onBoxes: (findings: BoxFinding[]) => void;
  onDocFindings: (findings: DocFinding[]) => void;
  onSave: () => void;
  onRestore: () => void;
}

type Listed = { label: string; preview: string; on: boolean; kind: string };

export function SidePanel({ item, page, onBoxes, onDocFindings, onSave, onRestore }: SidePanelProps) {
  const shownPage = item.doc?.pages[page] ?? null;
  const findings: Listed[] = item.text?.findings ?? shownPage?.findings ?? [];
  const toggle = (i: number) => {
    if (item.text) onDocFindings(item.text.findings.map((f, j) => (j === i ? { ...f, on: !f.on } : f)));
    else if (shownPage) onBoxes(shownPage.findings.map((f, j) => (j === i ? { ...f, on: !f.on } : f)));
  };
  const remove = (i: number) => {
    if (item.text) onDocFindings(item.text.findings.filter((_, j) => j !== i));
    else if (shownPage) onBoxes(shownPage.findings.filter((_, j) => j !== i));
  };
  const subtitle = item.text
    ? `한글 문서 (${item.text.format.toUpperCase()}) 글자로 찾음`
    : shownPage?.source === 'pdf'
      ? 'PDF 글자로 찾음'
      : '사진 글자 읽기(OCR)로 찾음';
  const result = item.doc !== null || item.text !== null;
  return (
    <Card className={classNames('w-[300px] space-y-3 overflow-y-auto p-4 text-sm', SIDE_COLUMN)}>
      <div>
        <div className="font-semibold text-white">{`가릴 곳 ${findings.filter((f) => f.on).length}`}</div>
        <div className="text-xs text-slate-500">{subtitle}</div>
      </div>
      {findings.length === 0 && item.doc !== null ? (
        <p className="text-slate-400">찾은 개인정보가 없어요. 그림 위를 끌어 직접 가릴 수 있어요.</p>
      ) : (
        <ul className="max-h-80 space-y-1 overflow-y-auto" aria-label="찾은 곳">
          {findings.map((f, i) => (
            <li key={i} className="flex items-center gap-2">
              <label className="flex min-w-0 flex-1 items-center gap-2">
                <input type="checkbox" checked={f.on} onChange={() => toggle(i)} />
                <span className="shrink-0">{f.label}</span>
                <span className="truncate text-xs text-slate-500">{f.preview}</span>
              </label>
              {f.kind === 'manual' && (
                <button type="button" title="지우기" aria-label="지우기" className="text-slate-500 hover:text-red-400" onClick={() => remove(i)}>
                  <Trash2 size={14} aria-hidden />
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      <Button variant="primary" icon={Save} className="w-full" disabled={item.state === 'scanning' || !result} onClick={onSave}>
        {item.state === 'saved' ? '저장됨 — 다시 저장' : '가린 파일 저장'}
      </Button>
      <Button icon={RotateCcw} className="w-full" disabled={item.state === 'scanning'} onClick={onRestore}>
        이 파일 처음 상태로
      </Button>
      <p className="text-xs text-slate-500">
        {item.text
          ? "원본은 그대로 두고 저장 폴더의 '개인정보_가림' 에 '이름_가림' 한글 문서를 만듭니다. 가린 글자는 * 로 바뀌고, 문서 미리 보기·이전 판 기록도 지웁니다."
          : '저장한 파일은 그림으로 새로 만들어 가린 글자를 복사할 수 없고, 사진 정보(위치 등)도 지워집니다.'}
      </p>
    </Card>
  );
}
