import { AlertTriangle, RefreshCw, Terminal } from 'lucide-react';
import { useCallback } from 'react';
import { Button } from '../../components/Button';
import { PageHeader } from '../../components/PageHeader';
import { useApp } from '../../lib/store/AppProvider';
import { ModelCard } from './ModelCard';
import { missingEntryCount } from './modelsView';

const DOWNLOAD_COMMAND = 'bash scripts/download_models.sh';

// The frame's model list as cards. The page keeps no model state and sends no command itself: it
// acts through the frame's refresh, selection and load.
export function ModelsPage() {
  const { models, loadedId, loadingModel, refreshModels, setSelectedId, loadModel } = useApp();
  const missing = missingEntryCount(models);

  const load = useCallback(
    (id: string) => {
      setSelectedId(id);
      void loadModel(id);
    },
    [setSelectedId, loadModel],
  );

  return (
    <div>
      <PageHeader
        title="모델 관리"
        desc="models/ 폴더의 YAML 메타데이터로 정의된 ONNX 모델입니다."
        right={
          <Button icon={RefreshCw} onClick={() => void refreshModels()}>
            새로고침
          </Button>
        }
      />
      {missing > 0 && (
        <div
          role="alert"
          className="mb-6 flex gap-3 rounded-xl bg-amber-500/10 p-4 text-sm text-slate-300 ring-1 ring-amber-500/30"
        >
          <AlertTriangle size={18} className="mt-0.5 shrink-0 text-amber-400" aria-hidden />
          <div className="min-w-0">
            <p className="font-bold text-amber-300">모델 파일 {missing}개가 없습니다</p>
            <p className="mt-1">프로젝트 루트에서 아래 명령으로 공식 모델을 내려받으세요.</p>
            <code className="mt-2 flex items-center gap-2 rounded-lg bg-ink-900/60 px-3 py-2 font-mono text-xs text-slate-200">
              <Terminal size={14} aria-hidden />
              {DOWNLOAD_COMMAND}
            </code>
          </div>
        </div>
      )}
      <div className="grid grid-cols-3 gap-4" data-testid="model-grid">
        {models.map((m, i) => (
          <ModelCard
            key={m.model_id}
            model={m}
            index={i}
            loaded={m.model_id === loadedId}
            loadingModel={loadingModel}
            onLoad={load}
          />
        ))}
      </div>
    </div>
  );
}
