import { FilePlus, FolderOpen, RotateCcw, Save, Square } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { PageHeader } from '../../components/PageHeader';
import { useStoredChoice } from '../../lib/storage/storedChoice';
import { ReadyDocList } from './ReadyDocList';
import { ReadyDropZone } from './ReadyDropZone';
import { ReadyOutBar } from './ReadyOutBar';
import { ReadyPreviewPanel } from './ReadyPreviewPanel';
import { ReadyRunStatus } from './ReadyRunStatus';
import { ReadySettingsPanel } from './ReadySettingsPanel';
import { readyOptionsChoice } from './choices';
import { useReadyInputs } from './useReadyInputs';
import { useReadyOut } from './useReadyOut';
import { useReadyPreview } from './useReadyPreview';
import { useReadyRun } from './useReadyRun';

export function ReadyPage() {
  const [options, setOptions] = useStoredChoice(readyOptionsChoice);
  const run = useReadyRun();
  const inputs = useReadyInputs(() => run.setSummary(null));
  const out = useReadyOut(inputs.inputs);
  const preview = useReadyPreview(inputs.selected, options);
  const running = run.progress !== null;
  const count = inputs.listed.length;

  const openDocs = () => void inputs.openDocs();
  const openFolder = () => void inputs.openFolder();
  const startOver = () => {
    inputs.clear();
    run.setSummary(null);
    preview.clear();
  };

  return (
    <div className="flex h-full flex-col">
      <PageHeader
        title="한글 AI 변환"
        desc="한글(HWP·HWPX)·PDF·엑셀 문서나 폴더를 넣으면 제목·표를 살려 AI 가 바로 읽는 꼴(Markdown·JSON·AI 질문용 카드)과 표 엑셀로 만들어요. 원본은 그대로, 내 문서는 이 PC 밖으로 나가지 않아요."
        right={
          <>
            <Button icon={FilePlus} onClick={openDocs}>
              문서 열기
            </Button>
            <Button icon={FolderOpen} onClick={openFolder}>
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
                disabled={count === 0 || run.pausing}
                onClick={() => void run.start(inputs.inputs, count, options, out.runTo)}
              >
                {`모두 변환해 저장 (${count}개)`}
              </Button>
            )}
          </>
        }
      />
      <div className="flex min-h-0 flex-1 gap-4">
        <div className="w-[280px] shrink-0 space-y-3 overflow-y-auto pr-1">
          <ReadySettingsPanel options={options} onChange={setOptions} />
          <ReadyDocList
            inputs={inputs.inputs}
            listed={inputs.listed}
            selected={inputs.selected}
            summary={run.summary}
            running={running}
            onSelect={inputs.setSelected}
            onRemove={inputs.remove}
          />
        </div>
        <div className="min-w-0 flex-1 space-y-3 overflow-y-auto pb-1">
          {inputs.inputs.length === 0 ? (
            <ReadyDropZone dragging={inputs.dragging} onOpenDocs={openDocs} onOpenFolder={openFolder} />
          ) : (
            <>
              <ReadyRunStatus progress={run.progress} summary={run.summary} stopped={run.stopped} onOpenFolder={(dir) => void out.open(dir)} />
              <ReadyOutBar shown={out.shown} chosen={out.chosen} running={running} onChoose={() => void out.choose()} onReset={out.reset} />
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
