import { FolderOpen, ImagePlus, RotateCcw, Save, Square } from 'lucide-react';
import { useState } from 'react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { PageHeader } from '../../components/PageHeader';
import { confirmStartOver } from '../../lib/startOver';
import { useStoredChoice } from '../../lib/storage/storedChoice';
import { DropZone } from './DropZone';
import { OptionsPanel } from './OptionsPanel';
import { OutFolderBar } from './OutFolderBar';
import { PhotoList } from './PhotoList';
import { PresetPanel } from './PresetPanel';
import { PreviewPanel } from './PreviewPanel';
import { RunStatus } from './RunStatus';
import { photoOptionsChoice } from './choices';
import { cropBehaviour, previewPreset } from './photoRules';
import { usePhotoOut } from './usePhotoOut';
import { usePhotoPaths } from './usePhotoPaths';
import { usePhotoPresets } from './usePhotoPresets';
import { usePhotoPreview } from './usePhotoPreview';
import { usePhotoRun } from './usePhotoRun';

export function PhotoPage() {
  const [options, setOptions] = useStoredChoice(photoOptionsChoice);
  const [chosenPreset, setChosenPreset] = useState<string | null>(null);
  const presets = usePhotoPresets();
  const run = usePhotoRun();
  const photos = usePhotoPaths(run.clearSummary);
  const out = usePhotoOut(photos.paths);
  const shownPreset = previewPreset(presets.ticks, chosenPreset);
  const preview = usePhotoPreview(photos.selected, shownPreset, options);

  const running = run.run !== null;
  const ticks = presets.ticks;
  const save = () => run.start(photos.paths, ticks, options, out.shown === '' ? null : out.shown);
  // Adding photos clears the last summary, so a finished run's summary means all listed were saved.
  const startOver = () => {
    const saved = run.summary !== null && run.summary.stoppedAt === null;
    if (saved || confirmStartOver('사진이', null)) photos.clear();
  };

  // Two columns that scroll on their own, so the preview stays in sight while the presets and
  // options are scrolled; what cannot change a running run is disabled while it runs.
  return (
    <div className="flex h-full flex-col">
      <PageHeader
        title="사진 규격 맞춤"
        desc="사진이나 폴더를 넣고 규격을 고르면 크기·자르기·용량·로고를 한 번에 맞춰 새 파일로 저장해요. 사진 정보(위치·기기)는 지워지고, 원본은 그대로예요."
        right={
          <>
            <Button icon={ImagePlus} onClick={photos.openPhotos}>
              사진 열기
            </Button>
            <Button icon={FolderOpen} onClick={photos.openFolder}>
              폴더 열기
            </Button>
            <Button icon={RotateCcw} onClick={startOver} disabled={photos.paths.length === 0 || running}>
              새로 시작
            </Button>
            {running ? (
              <Button variant="danger" icon={Square} onClick={run.stop} disabled={run.run?.stopping}>
                {run.run?.stopping ? '멈추는 중…' : '멈추기'}
              </Button>
            ) : (
              <Button
                variant="primary"
                icon={Save}
                onClick={save}
                disabled={photos.paths.length === 0 || ticks.length === 0}
              >
                {`모두 저장 (${ticks.length}개 규격)`}
              </Button>
            )}
          </>
        }
      />
      <div className="flex min-h-0 flex-1 gap-4">
        <fieldset
          disabled={running}
          aria-label="규격과 설정"
          className="w-[300px] min-w-0 shrink-0 space-y-4 overflow-y-auto pr-1 pb-1 disabled:opacity-60"
        >
          <PresetPanel
            all={presets.all}
            custom={presets.custom}
            ticked={presets.ticked}
            tickedCount={ticks.length}
            behaviour={cropBehaviour(options)}
            onToggle={presets.toggle}
            onDelete={presets.deleteCustom}
            onAdd={presets.addCustom}
          />
          <OptionsPanel options={options} onChange={setOptions} />
        </fieldset>

        <div className="min-w-0 flex-1 overflow-y-auto pb-1">
          {photos.paths.length === 0 ? (
            <DropZone dragging={photos.dragging} onOpenPhotos={photos.openPhotos} onOpenFolder={photos.openFolder} />
          ) : (
            <div className="space-y-3">
              <PhotoList
                paths={photos.paths}
                selected={photos.selected}
                running={running}
                onSelect={photos.setSelected}
                onRemove={photos.remove}
              />
              <Card className="min-w-0 space-y-3 p-4 text-sm">
                <RunStatus run={run.run} summary={run.summary} onOpenFolder={out.open} />
                <PreviewPanel
                  ticks={ticks}
                  shownPreset={shownPreset}
                  onChoosePreset={setChosenPreset}
                  selected={photos.selected}
                  preview={preview}
                  options={options}
                />
                {/* Below the preview, so the picture starts high enough to be seen whole. */}
                <OutFolderBar
                  shown={out.shown}
                  chosen={out.chosen}
                  running={running}
                  onChoose={out.choose}
                  onReset={out.reset}
                />
                <p className="text-xs text-slate-500">규격마다 하위 폴더가 생기고, 같은 이름 파일은 새것으로 바뀌어요.</p>
              </Card>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
