import { FolderOpen, Play, X } from 'lucide-react';
import { useState } from 'react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { StatTile } from '../../components/StatTile';
import { PII_SCAN_PROGRESS_EVENT, decodePiiScanProgress, piiScanFolder, type MaskOptions, type PiiScanProgress, type PiiScanReport } from '../../lib/api/mask';
import { pickFolder } from '../../lib/api/pickers';
import { errorText } from '../../lib/errors';
import { useHostEvent } from '../../lib/events/useHostEvent';
import { openWritten } from '../../lib/openWritten';
import { useApp } from '../../lib/store/AppProvider';
import { STATUS_TEXTS, folderScanToast, foundText, sourceText } from './maskRules';

const AI_READY_HINT =
  'AI 가 읽을 기록(JSON)도 만들어요: 가린 글, 원본 파일 정보, 문서 메타데이터, 사람 검증 칸 (스키마 1.2)';
const PSEUDONYM_HINT =
  "값을 '[이름1]' 처럼 번호 붙은 가명으로 바꿔요. 한 문서 안에서 같은 값은 같은 가명이 되고, 진짜 값으로 되돌리는 표는 남기지 않아요. 끄면 '*' 로 가려요.";

export function FolderScanDialog({ options, onClose }: { options: MaskOptions; onClose: () => void }) {
  const { notify, ensureModel } = useApp();
  const [root, setRoot] = useState<string | null>(null);
  const [aiReady, setAiReady] = useState(true);
  const [pseudonym, setPseudonym] = useState(true);
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<PiiScanProgress | null>(null);
  const [report, setReport] = useState<PiiScanReport | null>(null);
  const [onlyPii, setOnlyPii] = useState(false);

  useHostEvent(PII_SCAN_PROGRESS_EVENT, decodePiiScanProgress, (p) => running && setProgress(p));

  const pick = async () => {
    const dir = await pickFolder('검사할 폴더 (하위 폴더까지)').catch(() => null);
    if (dir) {
      setRoot(dir);
      setReport(null);
    }
  };

  const start = async () => {
    if (!root) return;
    setRunning(true);
    setProgress(null);
    try {
      // Pictures and scanned pages are read with the edition's OCR model; without one they are
      // skipped with the readers' words, so a failed load does not stop the scan.
      await ensureModel('ocr');
      const r = await piiScanFolder(root, options, aiReady, pseudonym);
      setReport(r);
      notify(r.withPii > 0 ? 'info' : 'success', '폴더 검사 끝', folderScanToast(r));
    } catch (e) {
      notify('error', '폴더 검사 실패', errorText(e));
    } finally {
      setRunning(false);
    }
  };

  const open = (path: string) => void openWritten(path, notify);
  const rows = report ? report.files.filter((f) => !onlyPii || f.status === 'pii') : [];

  return (
    <div role="dialog" aria-label="폴더 검사" className="fixed inset-0 z-40 flex items-center justify-center bg-black/60 p-6">
      <Card className="max-h-full w-[860px] space-y-4 overflow-y-auto p-6 text-sm">
        <div className="flex items-start gap-2">
          <div className="flex-1">
            <h2 className="text-lg font-semibold text-white">폴더 검사 · AI READY 데이터</h2>
            <p className="mt-1 text-slate-400">
              폴더(하위 폴더까지)의 한글·PDF·사진·엑셀·글 파일에서 개인정보를 찾아 보고서로 만들고, 개인정보를 &apos;*&apos; 로 가린 글을 AI 가 읽을 수 있는 JSON 으로 내보냅니다. 원본은 그대로, 모든 처리는 이 PC 안에서만.
            </p>
          </div>
          <Button size="sm" icon={X} aria-label="닫기" disabled={running} onClick={onClose} />
        </div>
        <div className="flex items-center gap-2">
          <Button icon={FolderOpen} onClick={() => void pick()} disabled={running}>
            폴더 고르기
          </Button>
          <span className="truncate text-slate-300">{root ?? '아직 고르지 않았어요'}</span>
        </div>
        <div className="flex flex-wrap gap-4">
          <label className="flex items-center gap-1" title={AI_READY_HINT}>
            <input type="checkbox" checked={aiReady} onChange={(e) => setAiReady(e.target.checked)} />
            AI READY 데이터도 만들기
          </label>
          <label className="flex items-center gap-1" title={PSEUDONYM_HINT}>
            <input type="checkbox" checked={pseudonym} disabled={!aiReady} onChange={(e) => setPseudonym(e.target.checked)} />
            가명으로 바꾸기 ([이름1])
          </label>
        </div>
        <div className="flex items-center gap-3">
          <Button variant="primary" icon={Play} disabled={!root} loading={running} onClick={() => void start()}>
            검사 시작
          </Button>
          {running && (
            <span className="text-slate-400" data-testid="scan-progress">
              {progress ? `${progress.total}개 중 ${progress.done}개 — ${progress.name}` : '파일을 모으는 중…'}
            </span>
          )}
        </div>
        <p className="text-xs text-slate-500">
          그림·스캔 PDF 는 위에서 글자 인식 모델을 로드해 두어야 읽어요 (없으면 &apos;건너뜀&apos;). 결과는 저장 폴더(시스템 화면에서 바꿈)의 &apos;폴더_검사&apos; 아래 &apos;폴더이름_검사결과_날짜&apos; 에 생겨요.
        </p>
        {report && (
          <div className="space-y-3">
            <div className="grid grid-cols-4 gap-2">
              <StatTile label="검사한 파일" value={report.scanned} />
              <StatTile label="개인정보 있음" value={report.withPii} tone="text-amber-300" />
              <StatTile label="없음" value={report.clean} />
              <StatTile label="못 읽음·건너뜀" value={report.failed} />
            </div>
            <div className="flex flex-wrap gap-1" data-testid="scan-kinds">
              {Object.entries(report.byKind).map(([label, n]) => (
                <span key={label} className="rounded bg-ink-800 px-2 py-0.5 text-xs">{`${label} ${n}`}</span>
              ))}
            </div>
            <div className="flex items-center gap-2">
              <Button size="sm" icon={FolderOpen} onClick={() => open(report.outDir)}>
                결과 폴더 열기
              </Button>
              <Button size="sm" onClick={() => open(`${report.outDir}/검사보고서.csv`)}>
                검사보고서.csv
              </Button>
              <label className="ml-auto flex items-center gap-1 text-xs">
                <input type="checkbox" checked={onlyPii} onChange={(e) => setOnlyPii(e.target.checked)} />
                개인정보 있는 파일만
              </label>
            </div>
            <table className="w-full text-left text-xs">
              <thead className="text-slate-400">
                <tr>
                  <th>파일</th>
                  <th>결과</th>
                  <th>찾은 것</th>
                  <th>읽은 방법</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((f) => (
                  <tr key={f.path}>
                    <td title={f.path}>{f.rel}</td>
                    <td>{STATUS_TEXTS[f.status] ?? f.status}</td>
                    <td>{foundText(f)}</td>
                    <td>{sourceText(f.source)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </Card>
    </div>
  );
}
