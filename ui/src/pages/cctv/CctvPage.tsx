import { Cctv, Play, Plus, Square, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import { CountLogCard } from '../../components/CountLogCard';
import { EmptyState } from '../../components/EmptyState';
import { FineDetectionCard } from '../../components/FineDetectionCard';
import { PageHeader } from '../../components/PageHeader';
import { ThresholdCard } from '../../components/ThresholdCard';
import { VisionModelButtons } from '../../components/VisionModelButtons';
import type { CameraConfig } from '../../lib/api/ipcam';
import { errorText } from '../../lib/errors';
import { baseName } from '../../lib/paths';
import { openResultsFolder } from '../../lib/resultsFolder';
import { useApp } from '../../lib/store/AppProvider';
import { saveCapture } from '../../lib/vision/capture';
import { useCountLog } from '../../lib/vision/useCountLog';
import { useFineDetection } from '../../lib/vision/useFineDetection';
import { INITIAL_THRESHOLD, hidePassword, isCameraCategory } from '../../lib/vision/vision';
import { AddCameraForm } from './AddCameraForm';
import { CameraTile } from './CameraTile';
import { SPEEDS } from './cctvRules';
import { useCctv } from './useCctv';

export function CctvPage() {
  const { loaded, loadModel, notify } = useApp();
  const c = useCctv();
  const [fine, setFine] = useFineDetection();
  const [threshold, setThreshold] = useState(INITIAL_THRESHOLD);
  const [adding, setAdding] = useState(false);
  const runningCams = c.cameras.filter((cam) => c.running.includes(cam.id));
  const log = useCountLog(
    'cctv',
    runningCams.length > 0,
    () => runningCams.map((cam) => ({ name: cam.name, result: c.frames[cam.id] ?? null })),
    threshold,
  );
  const usable = isCameraCategory(loaded?.category);

  const capture = async (cam: CameraConfig) => {
    const frame = c.frames[cam.id];
    if (!frame) return;
    try {
      const saved = await saveCapture(
        'cctv',
        cam.name,
        `data:image/jpeg;base64,${frame.image}`,
        { source: cam.name, camera_url: hidePassword(cam.url), model_id: loaded?.model_id ?? '', detections: frame.detections, predictions: frame.predictions },
        threshold,
      );
      notify('success', `${cam.name} 캡처 저장`, saved.image_path);
    } catch (e) {
      notify('error', '캡처 저장 실패', errorText(e));
    }
  };
  const openResults = () => openResultsFolder('cctv', notify);

  const header = (
    <PageHeader
      title="CCTV · IP 카메라"
      desc="매장·공장·주차장 CCTV(RTSP)를 연결해 실시간으로 사람·차량 등을 찾고 셉니다. 영상은 이 PC 밖으로 나가지 않고 저장되지 않습니다."
      right={
        <>
          <label className="flex items-center gap-2 text-sm">
            분석 속도
            <select aria-label="분석 속도" className="rounded bg-ink-800 px-2 py-1" value={c.fps} onChange={(e) => c.setFps(Number(e.target.value))}>
              {SPEEDS.map((n) => (
                <option key={n} value={n}>{`초당 ${n}장`}</option>
              ))}
            </select>
          </label>
          {c.running.length > 0 && (
            <Button variant="danger" icon={Square} onClick={() => void c.stopAll()}>
              모두 정지
            </Button>
          )}
        </>
      }
    />
  );

  if (c.addon && !c.addon.installed) {
    return (
      <div className="flex h-full flex-col">
        {header}
        <Card className="space-y-3 p-6 text-sm" role="region" aria-label="CCTV 확장팩이 필요합니다">
          <div className="text-base font-semibold text-white">CCTV 확장팩이 필요합니다</div>
          <p className="text-slate-300">
            CCTV 영상(RTSP)을 풀어 주는 프로그램(ffmpeg)이 기본 설치에는 들어 있지 않습니다. 받은 <b>CCTV 확장팩</b>의 압축을 풀고 그 안의{' '}
            <code>ffmpeg</code> 를 선택하세요. 한 번만 하면 됩니다.
          </p>
          <Button variant="primary" onClick={() => void c.install()}>
            확장팩 설치 (ffmpeg 선택)
          </Button>
        </Card>
      </div>
    );
  }

  return (
    <div className="flex h-full flex-col">
      {header}
      <div className="flex min-h-0 flex-1 gap-4">
        <div className="w-[340px] shrink-0 space-y-3 overflow-y-auto pr-1 pb-1">
          <Card className="space-y-2 p-4 text-sm" role="region" aria-label="카메라 목록">
            <div className="flex items-center gap-2">
              <div className="flex-1">
                <div className="font-semibold text-white">{`카메라 ${c.cameras.length}대`}</div>
                <div className="text-xs text-slate-500">
                  {c.running.length > 0 ? `${c.running.length}대 분석 중` : '목록은 이 PC 에서만 풀리게 암호화해 저장'}
                </div>
              </div>
              <Button size="sm" icon={Plus} onClick={() => setAdding((on) => !on)}>
                추가
              </Button>
            </div>
            {adding && (
              <AddCameraForm
                onAdd={(cam) => {
                  c.add(cam);
                  setAdding(false);
                }}
              />
            )}
            {c.cameras.length === 0 && !adding && (
              <p className="text-slate-400">&quot;추가&quot; 를 눌러 카메라를 등록하세요. 카메라가 없으면 동영상 파일로 시험할 수 있습니다.</p>
            )}
            {c.cameras.map((cam) => {
              const on = c.running.includes(cam.id);
              const status = c.statuses[cam.id];
              const dot = on ? (status?.state === 'live' ? 'bg-emerald-400' : 'animate-pulse bg-amber-400') : status?.state === 'error' ? 'bg-rose-500' : 'bg-slate-500';
              return (
                <div key={cam.id} className="flex items-center gap-2 rounded-lg px-2 py-1" role="listitem">
                  <span className={classNames('h-2 w-2 shrink-0 rounded-full', dot)} />
                  <div className="min-w-0 flex-1">
                    <div className="truncate text-white">{cam.name}</div>
                    <div className="truncate font-mono text-xs text-slate-500">
                      {cam.url.includes('://') ? hidePassword(cam.url) : `동영상 · ${baseName(cam.url)}`}
                    </div>
                    {status?.message && <div className="text-xs text-amber-300">{status.message}</div>}
                  </div>
                  {on ? (
                    <Button size="sm" icon={Square} onClick={() => void c.stop(cam.id)}>
                      정지
                    </Button>
                  ) : (
                    <Button size="sm" icon={Play} onClick={() => void c.start(cam)}>
                      시작
                    </Button>
                  )}
                  <button type="button" title="삭제" aria-label="삭제" className="text-slate-500 hover:text-red-400" onClick={() => void c.remove(cam)}>
                    <Trash2 size={14} aria-hidden />
                  </button>
                </div>
              );
            })}
          </Card>
          <FineDetectionCard on={fine} note="카메라를 다시 시작하면 영상을 1280px 로 받습니다." onChange={setFine} />
          <CountLogCard
            on={log.on}
            seconds={log.seconds}
            last={log.last}
            onToggle={log.toggle}
            onSeconds={log.setSeconds}
            onOpenFolder={() => void openResults()}
          />
          <ThresholdCard title="표시 기준" subtitle={`신뢰도 ${Math.round(threshold * 100)}% 이상만 박스 표시·개수 집계`} value={threshold} onChange={setThreshold}>
            <p className="text-xs text-slate-500">
              {`사용 모델: ${loaded?.name ?? '없음'}. 분석 속도를 낮추면 PC 부담이 줄어 여러 대를 동시에 볼 수 있습니다. 카메라에 저화질(서브) 스트림이 있으면 그 주소를 쓰는 것이 좋습니다.`}
            </p>
          </ThresholdCard>
        </div>
        <div className="min-w-0 flex-1 overflow-y-auto">
          {runningCams.length === 0 ? (
            <Card className="flex h-full items-center justify-center">
              {usable ? (
                <EmptyState icon={Cctv} title="카메라를 시작하세요" desc="왼쪽 목록에서 시작을 누르면 여기에 실시간 화면과 탐지 결과가 나옵니다. 여러 대를 동시에 볼 수 있습니다." />
              ) : (
                <EmptyState
                  icon={Cctv}
                  title="탐지·분류 모델을 로드하세요"
                  desc="CCTV 분석은 YOLOX-s(사람·차 등 80종 탐지) 또는 ResNet50(1000종 분류) 모델에서 동작합니다."
                  action={<VisionModelButtons onLoad={(id) => void loadModel(id)} />}
                />
              )}
            </Card>
          ) : (
            <div className={classNames('grid gap-3', runningCams.length > 1 ? 'xl:grid-cols-2' : 'grid-cols-1')}>
              {runningCams.map((cam) => (
                <CameraTile
                  key={cam.id}
                  camera={cam}
                  frame={c.frames[cam.id] ?? null}
                  status={c.statuses[cam.id] ?? null}
                  threshold={threshold}
                  onCapture={() => void capture(cam)}
                  onStop={() => void c.stop(cam.id)}
                />
              ))}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
