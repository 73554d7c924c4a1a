import { resultsDir } from './api/results';
import { openPath } from './api/system';
import { errorText } from './errors';
import type { ToastKind } from './store/toasts';

// Opens the results folder of `kind` with the system; a failure becomes the "폴더 열기 실패" toast.
export async function openResultsFolder(kind: string, notify: (kind: ToastKind, title: string, desc?: string) => void) {
  try {
    await openPath(await resultsDir(kind));
  } catch (e) {
    notify('error', '폴더 열기 실패', errorText(e));
  }
}
