import { FolderOpen, RotateCcw, Save, Upload } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import { WORK_COLUMN } from '../../components/columns';
import { PageHeader } from '../../components/PageHeader';
import { SavedBar } from '../../components/SavedBar';
import { pickMedia } from '../../lib/api/pickers';
import { openPath } from '../../lib/api/system';
import { errorText } from '../../lib/errors';
import { useFileDrop } from '../../lib/events/dragDrop';
import { folderOf } from '../../lib/paths';
import { useApp } from '../../lib/store/AppProvider';
import { ItemList } from './ItemList';
import { OptionsBar } from './OptionsBar';
import { PhotoView } from './PhotoView';
import { SpotPanel } from './SpotPanel';
import { VideoView } from './VideoView';
import { FACE_MODEL_NOTE, isVideo, saveAllTargets } from './blurRules';
import { useBlurItems } from './useBlurItems';

export function BlurPage() {
  const { notify } = useApp();
  const b = useBlurItems();
  // Files dropped anywhere on the window, for as long as the page is mounted (also while hidden).
  const dragging = useFileDrop((paths) => void b.add(paths));

  const open = async () => b.add(await pickMedia());
  const saveCount = saveAllTargets(b.items).length;
  const item = b.selected;

  return (
    <div className="flex h-full flex-col">
      <PageHeader
        title="자동 모자이크"
        desc="사진·영상에서 얼굴과 차 번호판을 찾아 모자이크해요. CCTV 열람·정보공개·매물 사진에. 영상·사진은 이 PC 밖으로 나가지 않아요."
        right={
          <>
            <Button icon={FolderOpen} onClick={() => void open()}>
              파일 열기
            </Button>
            <Button icon={RotateCcw} onClick={b.clear} disabled={b.items.length === 0 || b.anyRunning}>
              새로 시작
            </Button>
            <Button variant="primary" icon={Save} loading={b.savingAll} disabled={saveCount === 0} onClick={() => void b.saveAll()}>
              {saveCount === 0 ? '모두 저장' : `모두 저장 (${saveCount})`}
            </Button>
          </>
        }
      />
      <OptionsBar
        options={b.options}
        onChange={b.setOptions}
        canRescan={b.items.some((i) => i.photo !== null)}
        onRescan={() => void b.rescanAll()}
        note={b.faceModelMissing ? FACE_MODEL_NOTE : null}
        facesDisabled={b.faceModelMissing}
      />
      {b.items.length === 0 || item === null ? (
        <div
          data-testid="blur-drop"
          className={classNames(
            'flex flex-1 flex-col items-center justify-center gap-3 rounded-2xl border-2 border-dashed p-10 text-center',
            dragging ? 'border-brand-400 bg-brand-500/10' : 'border-ink-700',
          )}
        >
          <div className="text-base font-semibold text-white">여기에 사진이나 동영상을 끌어 놓으세요</div>
          <p className="max-w-md text-sm text-slate-400">
            여러 개를 한꺼번에 넣어도 돼요. 사진은 찾은 곳을 확인한 뒤 저장하고, 영상은 [모자이크 시작] 을 누르면
            &apos;이름_모자이크.mp4&apos; 가 생겨요.
          </p>
          <Button icon={Upload} onClick={() => void open()}>
            파일 고르기
          </Button>
        </div>
      ) : (
        <div className="flex min-h-0 flex-1 gap-4">
          <ItemList items={b.items} selectedId={item.id} onSelect={b.setSelectedId} onRemove={b.remove} />
          <Card className={classNames('space-y-3 overflow-y-auto p-4', WORK_COLUMN)}>
            {item.state === 'saved' && item.saved !== null && (
              <SavedBar
                path={item.saved}
                onOpenFolder={() =>
                  void openPath(folderOf(item.saved ?? '')).catch((e: unknown) => notify('error', '폴더를 열지 못했어요', errorText(e)))
                }
              />
            )}
            {isVideo(item.path) ? (
              <VideoView item={item} onStart={() => void b.startVideo(item)} onStop={() => void b.stopVideo(item.id)} />
            ) : (
              <PhotoView item={item} onSpots={(spots) => b.setSpots(item.id, spots)} />
            )}
          </Card>
          <SpotPanel item={item} onSpots={(spots) => b.setSpots(item.id, spots)} onSave={() => void b.save(item)} />
        </div>
      )}
    </div>
  );
}
