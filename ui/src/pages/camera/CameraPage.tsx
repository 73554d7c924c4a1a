import { Camera, Save, Square } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { CountLogCard } from '../../components/CountLogCard';
import { EmptyState } from '../../components/EmptyState';
import { FineDetectionCard } from '../../components/FineDetectionCard';
import { PageHeader } from '../../components/PageHeader';
import { StatTile } from '../../components/StatTile';
import { ThresholdCard } from '../../components/ThresholdCard';
import { VisionModelButtons } from '../../components/VisionModelButtons';
import { errorText } from '../../lib/errors';
import { openResultsFolder } from '../../lib/resultsFolder';
import { useApp } from '../../lib/store/AppProvider';
import { saveCapture } from '../../lib/vision/capture';
import { useCountLog } from '../../lib/vision/useCountLog';
import { useFineDetection } from '../../lib/vision/useFineDetection';
import { INITIAL_THRESHOLD, drawDetectionBoxes, isCameraCategory, labelCounts } from '../../lib/vision/vision';
import { useWebcam } from './useWebcam';

export function CameraPage() {
  const { loaded, selected, loadModel, notify } = useApp();
  const video = useRef<HTMLVideoElement>(null);
  const boxes = useRef<HTMLCanvasElement>(null);
  const [fine, setFine] = useFineDetection();
  const [threshold, setThreshold] = useState(INITIAL_THRESHOLD);
  const cam = useWebcam(video, fine);
  const log = useCountLog('camera', cam.running, () => [{ name: '웹캠', result: cam.result }], threshold);
  const r = cam.result;
  const detection = loaded?.category === 'object_detection';

  useEffect(() => {
    const canvas = boxes.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx || !r) return;
    canvas.width = r.width;
    canvas.height = r.height;
    drawDetectionBoxes(ctx, r.width, r.height, r.detections, threshold);
  }, [r, threshold]);

  const capture = async () => {
    if (!video.current || !r) return;
    try {
      const saved = await saveCapture(
        'camera',
        '웹캠',
        video.current,
        { source: '웹캠', model_id: loaded?.model_id ?? '', detections: r.detections, predictions: r.predictions },
        threshold,
      );
      notify('success', '캡처 저장 완료', saved.image_path);
    } catch (e) {
      notify('error', '캡처 저장 실패', errorText(e));
    }
  };
  const openResults = () => openResultsFolder('camera', notify);
  const counts = labelCounts(r?.detections, threshold);
  const modelName = loaded?.name ?? selected?.name ?? '탐지·분류 모델';

  return (
    <div className="flex h-full flex-col">
      <PageHeader
        title="실시간 카메라"
        desc={`웹캠 영상을 ${modelName}로 실시간 분석합니다. 영상은 이 PC 밖으로 나가지 않고 저장되지도 않습니다.`}
        right={
          <>
            {cam.devices.length > 1 && (
              <select
                aria-label="카메라"
                className="rounded bg-ink-800 px-2 py-1 text-sm"
                disabled={cam.running}
                value={cam.device ?? ''}
                onChange={(e) => cam.setDevice(e.target.value)}
              >
                {cam.devices.map((d, i) => (
                  <option key={d.deviceId} value={d.deviceId}>
                    {d.label || `카메라 ${i + 1}`}
                  </option>
                ))}
              </select>
            )}
            {cam.running ? (
              <>
                <Button icon={Save} title="지금 화면을 박스와 함께 PNG + JSON 으로 저장" onClick={() => void capture()}>
                  캡처 저장
                </Button>
                <Button variant="danger" icon={Square} onClick={cam.stop}>
                  정지
                </Button>
              </>
            ) : (
              <Button variant="primary" icon={Camera} onClick={() => void cam.start()}>
                카메라 시작
              </Button>
            )}
          </>
        }
      />
      <div className="flex min-h-0 flex-1 gap-4">
        <Card className="relative flex min-w-0 flex-1 items-center justify-center overflow-hidden p-2">
          <div className="relative w-full" style={{ aspectRatio: String(cam.aspect), display: cam.running ? 'block' : 'none' }}>
            <video ref={video} muted playsInline className="absolute inset-0 h-full w-full" data-testid="webcam-video" />
            <canvas ref={boxes} className="absolute inset-0 h-full w-full" />
            {r?.predictions?.[0] && (
              <div className="absolute top-2 left-2 rounded bg-black/65 px-2 py-1 text-white">
                {`${r.predictions[0].label} ${Math.round(r.predictions[0].confidence * 100)}%`}
              </div>
            )}
            <span className="absolute top-2 right-2 rounded bg-red-600 px-2 py-0.5 text-xs font-bold text-white">LIVE</span>
          </div>
          {!cam.running &&
            (isCameraCategory(loaded?.category) ? (
              <EmptyState
                icon={Camera}
                title="카메라 시작을 누르세요"
                desc={`${loaded?.name ?? ''} 로 실시간 ${detection ? '물체 탐지' : '이미지 분류'}를 합니다. 처음 한 번은 카메라 사용 허용 창이 뜰 수 있습니다.`}
                action={
                  <Button variant="primary" icon={Camera} onClick={() => void cam.start()}>
                    카메라 시작
                  </Button>
                }
              />
            ) : (
              <EmptyState
                icon={Camera}
                title="탐지·분류 모델을 로드하세요"
                desc="실시간 카메라는 YOLOX-s(사람·차 등 80종 물체 탐지) 또는 ResNet50(1000종 분류) 모델에서 동작합니다."
                action={<VisionModelButtons onLoad={(id) => void loadModel(id)} />}
              />
            ))}
        </Card>
        <div className="w-[320px] shrink-0 space-y-3 overflow-y-auto pr-1 pb-1">
          <div className="grid grid-cols-2 gap-2">
            <StatTile label="초당 처리" value={cam.running && cam.rate !== null ? cam.rate.toFixed(1) : '-'} sub="FPS" />
            <StatTile label="추론 시간" value={cam.running && r ? r.ms : '-'} sub="ms / 장" />
          </div>
          <Card className="space-y-1 p-4 text-sm" role="region" aria-label="실행 정보">
            <div className="font-semibold text-white">실행 정보</div>
            <div>{`모델 ${String(cam.started?.model_id ?? loaded?.model_id ?? '-')}`}</div>
            <div>{`장치 ${String(cam.started?.provider ?? '-')}`}</div>
            <div>{`보내는 크기 ${r ? `${r.width}×${r.height}` : '-'}`}</div>
          </Card>
          <FineDetectionCard on={fine} note="켜면 카메라 영상을 1280px 로 보냅니다." onChange={setFine} />
          <CountLogCard
            on={log.on}
            seconds={log.seconds}
            last={log.last}
            onToggle={log.toggle}
            onSeconds={log.setSeconds}
            onOpenFolder={() => void openResults()}
          />
          {loaded?.category === 'classification' ? (
            <Card className="space-y-2 p-4 text-sm" role="region" aria-label="분류 결과 Top 5">
              <div className="font-semibold text-white">분류 결과 Top 5</div>
              {r?.predictions?.length ? (
                r.predictions.map((p, i) => (
                  <div key={i} className="flex items-center gap-2">
                    <span className={i === 0 ? 'flex-1 font-bold' : 'flex-1'}>{p.label}</span>
                    <span>{`${(p.confidence * 100).toFixed(1)}%`}</span>
                    <div className="h-1.5 w-16 rounded bg-ink-700">
                      <div className="h-full rounded bg-brand-500" style={{ width: `${p.confidence * 100}%` }} />
                    </div>
                  </div>
                ))
              ) : (
                <p className="text-slate-400">카메라를 시작하면 화면 전체가 무엇인지 1000종 중에서 판단합니다.</p>
              )}
            </Card>
          ) : (
            <ThresholdCard
              title={`찾은 물체 ${cam.running ? counts.reduce((n, c) => n + c.count, 0) : 0}개`}
              subtitle={`신뢰도 ${Math.round(threshold * 100)}% 이상만 표시`}
              value={threshold}
              onChange={setThreshold}
            >
              {!cam.running ? (
                <p className="text-slate-400">카메라를 시작하면 물체 종류별 개수가 여기에 나옵니다.</p>
              ) : counts.length === 0 ? (
                <p className="text-slate-400">화면에 아는 물체가 없습니다 (사람·컵·휴대폰·노트북 등을 비춰 보세요).</p>
              ) : (
                <ul aria-label="종류별 개수">
                  {counts.map((c) => (
                    <li key={c.label} className="flex items-center gap-2">
                      <span className="h-2 w-2 rounded-full" style={{ background: c.colour }} />
                      <span className="flex-1">{c.label}</span>
                      <span>{c.count}</span>
                    </li>
                  ))}
                </ul>
              )}
            </ThresholdCard>
          )}
        </div>
      </div>
    </div>
  );
}
