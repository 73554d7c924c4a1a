import { useState } from 'react';
import { batchPlan } from '../../lib/api/batch';
import { pickImages } from '../../lib/api/pickers';
import { errorText } from '../../lib/errors';
import { useApp } from '../../lib/store/AppProvider';
import { withPdfPassword } from '../../lib/store/pdfPassword';
import { appendNew, isPdf, pictureItem, planItem, type BatchItem } from './batchRules';

// The planned items: pictures as they are, each PDF counted into its pages.
export function useBatchQueue(onAdded: () => void) {
  const { notify } = useApp();
  const [queue, setQueue] = useState<BatchItem[]>([]);
  const [planning, setPlanning] = useState(false);

  const add = async () => {
    const paths = await pickImages().catch(() => null);
    if (!paths || paths.length === 0) return;
    setPlanning(true);
    try {
      // The planner refuses a picture that is not there; its item is made here, in the order chosen.
      const pictures = paths.filter((p) => !isPdf(p));
      if (pictures.length > 0) await batchPlan(pictures);
      const added: BatchItem[] = [];
      for (const path of paths) {
        if (isPdf(path)) {
          const planned = await withPdfPassword(path, () => batchPlan([path]));
          added.push(...planned.map(planItem));
        } else {
          added.push(pictureItem(path));
        }
      }
      setQueue((q) => appendNew(q, added));
      onAdded();
    } catch (e) {
      notify('error', '파일 추가 실패', errorText(e));
    } finally {
      setPlanning(false);
    }
  };

  const clear = () => setQueue([]);

  return { queue, planning, add, clear, replace: setQueue };
}
