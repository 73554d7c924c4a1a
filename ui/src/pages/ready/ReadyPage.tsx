import { FilePlus, FolderOpen, RotateCcw, Save, Square, X } from 'lucide-react';
import { useState } from 'react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import { PageHeader } from '../../components/PageHeader';
import { ProgressBar } from '../../components/ProgressBar';
import { pickDocs, pickFolder } from '../../lib/api/pickers';
import { openPath } from '../../lib/api/system';
import { errorText } from '../../lib/errors';
import { useDragDrop } from '../../lib/events/dragDrop';
import { useStoredChoice } from '../../lib/storage/storedChoice';
import { useApp } from '../../lib/store/AppProvider';
import { ReadyPreviewPanel } from './ReadyPreviewPanel';
import { readyOptionsChoice, readyOutChoice } from './choices';
import { STATUS_LABELS, progressFraction, runOut, undoneNote } from './readyRules';
import { useReadyInputs } from './useReadyInputs';
import { useReadyPreview } from './useReadyPreview';
import { useReadyRun } from './useReadyRun';

export function ReadyPage() {
  const { notify } = useApp();
  const [options, setOptions] = useStoredChoice(readyOptionsChoice);
  const [chosenOut, setChosenOut] = useStoredChoice(readyOutChoice);
  const [dragging, setDragging] = useState(false);
  const run = useReadyRun();
  const inputs = useReadyInputs(() => run.setSummary(null));
  const preview = useReadyPreview(inputs.selected, options);
  const running = run.progress !== null;

  useDragDrop((e) => {
    if (e.type === 'enter' || e.type === 'over') setDragging(true);
    else if (e.type === 'leave') setDragging(false);
    else {
      setDragging(false);
      inputs.add(e.paths);
    }
  });

  const openDocs = async () => inputs.add(await pickDocs());
  const openFolder = async () => {
    const dir = await pickFolder('문서가 든 폴더 (하위 폴더까지)');
    if (dir) inputs.add([dir]);
  };
  const startOver = () => {
    inputs.clear();
    run.setSummary(null);
    preview.clear();
  };
  const statusOf = (path: string) => run.summary?.files.find((f) => f.path === path)?.status ?? null;
  const s = run.summary;
  const outShown = chosenOut ?? inputs.defaultOut;

  return (
    <div className="flex h-full flex-col">
      <PageHeader
        title="한글 AI 변환"
        desc="한글(HWP·HWPX)·PDF·엑셀 문서나 폴더를 넣으면 제목·표를 살려 AI 가 바로 읽는 꼴(Markdown·JSON·AI 질문용 카드)과 표 엑셀로 만들어요. 원본은 그대로, 내 문서는 이 PC 밖으로 나가지 않아요."
        right={
          <>
            <Button icon={FilePlus} onClick={() => void openDocs()}>
              문서 열기
            </Button>
            <Button icon={FolderOpen} onClick={() => void openFolder()}>
              폴더 열기
            </Button>
            <Button icon={RotateCcw} disabled={inputs.inputs.length === 0 || running} onClick={startOver}>
              새로 시작
            </Button>
            {running ? (
              <Button variant="danger" icon={Square} onClick={run.stop}>
                멈추기
              </Button>
            ) : (
              <Button
                variant="primary"
                icon={Save}
                disabled={inputs.listed.length === 0 || run.pausing}
                onClick={() => void run.start(inputs.inputs, inputs.listed.length, options, runOut(chosenOut, inputs.defaultOut ?? ''))}
              >
                {`모두 변환해 저장 (${inputs.listed.length}개)`}
              </Button>
            )}
          </>
        }
      />
      <div className="flex min-h-0 flex-1 gap-4">
        <div className="w-[280px] shrink-0 space-y-3 overflow-y-auto pr-1">
          <Card className="space-y-2 p-4 text-sm" role="region" aria-label="설정">
            <div className="font-semibold text-white">설정</div>
            <label className="flex items-center gap-2" title="주민등록번호·전화번호·이메일·계좌·카드·이름 등을 찾아 가려요">
              <input type="checkbox" checked={options.mask} onChange={(e) => setOptions({ ...options, mask: e.target.checked })} />
              개인정보 가리기 (권장)
            </label>
            {options.mask && (
              <div className="space-y-1 pl-5">
                <label className="flex items-center gap-2">
                  <input type="radio" name="ready-pseudonym" checked={!options.pseudonym} onChange={() => setOptions({ ...options, pseudonym: false })} />
                  별표로 (010-****-****)
                </label>
                <label
                  className="flex items-center gap-2"
                  title="같은 사람·같은 번호는 같은 기호라 AI 가 관계를 잃지 않아요. 원래 값과 대응표는 남기지 않아요"
                >
                  <input type="radio" name="ready-pseudonym" checked={options.pseudonym} onChange={() => setOptions({ ...options, pseudonym: true })} />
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
                onChange={(e) => setOptions({ ...options, chunkTokens: Number(e.target.value) })}
              >
                <option value={500}>작게 (약 500)</option>
                <option value={1000}>보통 (약 1000)</option>
                <option value={2000}>크게 (약 2000)</option>
              </select>
            </label>
            <p className="text-xs text-slate-500">글자 없는 그림·스캔본은 건너뛰어요 (사진 속 글자는 Velmora Doc·Mask).</p>
          </Card>
          <Card className="space-y-2 p-4 text-sm" role="region" aria-label="문서">
            <div>
              <div className="font-semibold text-white">문서</div>
              <div className="text-xs text-slate-500">{`${inputs.listed.length}개`}</div>
            </div>
            {inputs.inputs.length > 0 && inputs.listed.length === 0 && (
              <p className="text-xs text-slate-400">읽을 문서(HWP·HWPX·PDF·엑셀·글)가 없어요</p>
            )}
            <div className="max-h-72 space-y-1 overflow-y-auto">
              {inputs.listed.map(([path, rel]) => {
                const status = statusOf(path);
                return (
                  <button
                    key={path}
                    type="button"
                    title={path}
                    onClick={() => inputs.setSelected(path)}
                    className={classNames(
                      'flex w-full items-center gap-2 rounded px-2 py-1 text-left',
                      path === inputs.selected ? 'bg-brand-500/15 ring-1 ring-brand-500/40' : 'hover:bg-ink-800/60',
                    )}
                  >
                    <span className="min-w-0 flex-1 truncate">{rel}</span>
                    {status && (
                      <span className={classNames('text-xs', status === 'ok' ? 'text-emerald-400' : status === 'error' ? 'text-red-400' : 'text-slate-500')}>
                        {STATUS_LABELS[status] ?? status}
                      </span>
                    )}
                  </button>
                );
              })}
            </div>
            {inputs.inputs.length > 0 && (
              <div className="space-y-1 border-t border-ink-700 pt-2">
                <div className="text-xs text-slate-400">넣은 곳</div>
                {inputs.inputs.map((p) => (
                  <div key={p} className="flex items-center gap-1 text-xs">
                    <span className="min-w-0 flex-1 truncate" title={p}>
                      {p}
                    </span>
                    <button type="button" title="빼기" aria-label="빼기" disabled={running} className="text-slate-500 hover:text-red-400 disabled:opacity-30" onClick={() => inputs.remove(p)}>
                      <X size={12} aria-hidden />
                    </button>
                  </div>
                ))}
              </div>
            )}
          </Card>
        </div>
        <div className="min-w-0 flex-1 space-y-3 overflow-y-auto pb-1">
          {inputs.inputs.length === 0 ? (
            <div
              className={classNames(
                'flex h-full flex-col items-center justify-center gap-3 rounded-2xl border-2 border-dashed p-10 text-center',
                dragging ? 'border-brand-400 bg-brand-500/10' : 'border-ink-700',
              )}
            >
              <div className="text-base font-semibold text-white">여기에 한글 문서나 폴더를 끌어 놓으세요</div>
              <p className="max-w-lg text-sm text-slate-400">
                폴더는 하위 폴더까지 다 넣어요. 한 개를 눌러 결과를 먼저 보고, [모두 변환해 저장] 을 누르면 저장 위치에 Markdown·JSON·표 엑셀·AI 질문용 카드가 생겨요.
              </p>
              <div className="flex gap-2">
                <Button icon={FilePlus} onClick={() => void openDocs()}>
                  문서 고르기
                </Button>
                <Button icon={FolderOpen} onClick={() => void openFolder()}>
                  폴더 고르기
                </Button>
              </div>
            </div>
          ) : (
            <>
              {run.progress && (
                <Card className="space-y-2 p-4 text-sm" data-testid="ready-progress">
                  <div>
                    {` 변환 중 ${run.progress.done} / ${run.progress.total === 0 ? '…' : run.progress.total}개 `}
                    <span className="text-slate-400">{run.progress.file}</span>
                  </div>
                  <ProgressBar value={progressFraction(run.progress.done, run.progress.total)} />
                </Card>
              )}
              {s && (
                <Card
                  className={classNames(
                    'space-y-1 p-4 text-sm',
                    run.stopped ? 'bg-amber-500/10 text-amber-300' : 'bg-emerald-500/10 text-emerald-200',
                  )}
                  data-testid="ready-run-summary"
                >
                  {run.stopped && (
                    <div className="font-semibold">{`멈췄어요 · ${run.stopped.done} / ${run.stopped.total}개까지 했어요`}</div>
                  )}
                  <div className="flex items-center gap-2">
                    <span className="flex-1">
                      문서 <b>{s.ok}</b>개 변환 · AI 질문용 카드 <b>{s.chunks}</b> · 표 <b>{s.tables}</b>
                      {s.pii > 0 && ` · 개인정보 ${s.pii}곳 가림`}
                      {undoneNote(s, run.stopped)}
                    </span>
                    <Button size="sm" icon={FolderOpen} onClick={() => void openPath(s.outDir).catch((e: unknown) => notify('error', '폴더를 열지 못했어요', errorText(e)))}>
                      폴더 열기
                    </Button>
                  </div>
                  <div className={classNames('text-xs', run.stopped ? 'text-amber-300/80' : 'text-emerald-300/80')}>
                    md · json · 표 폴더, AI질문용카드.jsonl, 목록.xlsx
                  </div>
                </Card>
              )}
              <div className="flex items-center gap-2 text-sm" data-testid="ready-out">
                <span className="text-slate-400">저장 위치</span>
                <span className="min-w-0 flex-1 truncate">{outShown ?? '…'}</span>
                <span className="text-xs text-slate-500">{chosenOut ? '(고른 폴더)' : '(시스템 > 저장 폴더)'}</span>
                <Button
                  size="sm"
                  disabled={running}
                  onClick={() =>
                    void pickFolder('결과를 저장할 폴더').then((dir) => {
                      if (dir) setChosenOut(dir);
                    })
                  }
                >
                  바꾸기
                </Button>
                {chosenOut && (
                  <Button size="sm" disabled={running} onClick={() => setChosenOut(null)}>
                    기본으로
                  </Button>
                )}
              </div>
              <Card className="p-4">
                <ReadyPreviewPanel reply={preview.reply} error={preview.error} loading={preview.loading} />
              </Card>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
