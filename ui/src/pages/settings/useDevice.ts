import { useCallback, useEffect, useState } from 'react';
import { runBenchmark, type BenchmarkResult } from '../../lib/api/models';
import { getSystemInfo, setCpuOnly, type SystemInfo } from '../../lib/api/system';
import { errorText } from '../../lib/errors';
import { useApp } from '../../lib/store/AppProvider';

// The machine's facts, the CPU-only switch and the speed measurement.
export function useDevice() {
  const { loadedId, dbPath, notify, refreshModels } = useApp();
  const [system, setSystem] = useState<SystemInfo | null>(null);
  const [bench, setBench] = useState<BenchmarkResult | null>(null);
  const [measuring, setMeasuring] = useState(false);

  const loadSystem = useCallback(() => getSystemInfo().then(setSystem), []);

  // The facts change with the loaded model and the connected database.
  useEffect(() => {
    loadSystem().catch(() => undefined);
  }, [loadSystem, loadedId, dbPath]);

  const toggleCpuOnly = async (current: boolean) => {
    const next = !current;
    try {
      await setCpuOnly(next);
      await loadSystem();
      await refreshModels();
      notify('success', next ? 'CPU 만 사용합니다' : '그래픽카드 자동 가속을 사용합니다', '모델을 다시 로드하면 적용됩니다.');
    } catch (error) {
      notify('error', '설정 저장 실패', errorText(error));
    }
  };

  const measure = async () => {
    setMeasuring(true);
    try {
      setBench(await runBenchmark(5));
    } catch (error) {
      notify('error', '성능 측정 실패', errorText(error));
    } finally {
      setMeasuring(false);
    }
  };

  return { system, bench, measuring, toggleCpuOnly, measure };
}
