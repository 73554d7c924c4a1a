import { FileSpreadsheet, Plus, Users } from 'lucide-react';
import { useState } from 'react';
import { Button } from '../../components/Button';
import { EmptyState } from '../../components/EmptyState';
import { PageHeader } from '../../components/PageHeader';
import { countExport } from '../../lib/api/counter';
import { pickVideo, saveAs } from '../../lib/api/pickers';
import { errorText } from '../../lib/errors';
import { useApp } from '../../lib/store/AppProvider';
import { AddCameraForm } from './AddCameraForm';
import { CameraListPanel } from './CameraListPanel';
import { CountsPanel } from './CountsPanel';
import { PicturePanel } from './PicturePanel';
import { defaultRange, exportFileName, localDate, shownCounts, statusText } from './countRules';
import { useCountCameras } from './useCountCameras';
import { useCountLine } from './useCountLine';

export function CountPage() {
  const { notify } = useApp();
  const cams = useCountCameras();
  const selected = cams.selected;
  const running = selected !== null && cams.running.includes(selected.id);
  const line = useCountLine(selected?.id ?? null, running);
  const [adding, setAdding] = useState(false);
  const [range, setRange] = useState(() => defaultRange(new Date()));

  const frame = selected ? (cams.frames[selected.id] ?? null) : null;
  const counts = shownCounts(frame, line.day);

  const exportCounts = async () => {
    const out = await saveAs(exportFileName(range.from, range.to), 'Excel', 'xlsx').catch(() => null);
    if (!out) return;
    const pairs = cams.cameras.map((c): [string, string] => [c.id, c.name]);
    try {
      const path = await countExport(pairs, range.from, range.to, out);
      notify('success', '엑셀로 저장했어요', path);
    } catch (e) {
      notify('error', '저장하지 못했어요', errorText(e));
    }
  };

  return (
    <div className="flex h-full flex-col">
      <PageHeader
        title="사람 수 세기"
        desc="카메라 영상에 문턱 선을 그으면 선을 넘는 사람을 들어옴·나감으로 세요. 영상은 저장하지 않고 숫자만 남겨요."
        right={
          <>
            <Button icon={Plus} onClick={() => setAdding((on) => !on)}>
              카메라 더하기
            </Button>
            <Button icon={FileSpreadsheet} onClick={() => void exportCounts()} disabled={cams.cameras.length === 0}>
              엑셀로 내보내기
            </Button>
          </>
        }
      />
      {adding && (
        <AddCameraForm
          onPickVideo={pickVideo}
          onAdd={(name, address) => {
            cams.add(name, address);
            setAdding(false);
          }}
        />
      )}
      {cams.cameras.length === 0 || selected === null ? (
        <div className="rounded-2xl border border-dashed border-ink-700">
          <EmptyState
            icon={Users}
            title="카메라를 먼저 더해 주세요"
            desc="매장 CCTV(RTSP) 주소를 넣거나, 시험으로 매장 입구를 찍은 동영상 파일을 고르세요."
            action={
              <Button icon={Plus} onClick={() => setAdding(true)}>
                카메라 더하기
              </Button>
            }
          />
        </div>
      ) : (
        <div className="flex min-h-0 flex-1 gap-4">
          <CameraListPanel
            cameras={cams.cameras}
            selectedId={selected.id}
            running={cams.running}
            onSelect={cams.setSelectedId}
            onDelete={(camera) => void cams.remove(camera)}
          />
          <PicturePanel
            running={running}
            frame={frame}
            status={statusText(cams.statuses[selected.id]?.message, running, frame)}
            line={line.line}
            drawing={line.drawing}
            start={line.start}
            onStart={() => void cams.start(selected, line.line)}
            onStop={() => void cams.stop(selected.id)}
            onToggleDrawing={line.toggleDrawing}
            onFlip={line.flip}
            onClick={line.click}
          />
          <CountsPanel
            cameraName={selected.name}
            date={frame?.count?.date ?? localDate(new Date())}
            counts={counts}
            from={range.from}
            to={range.to}
            onRange={(from, to) => setRange({ from, to })}
            onExport={() => void exportCounts()}
            canExport={cams.cameras.length > 0}
          />
        </div>
      )}
    </div>
  );
}
