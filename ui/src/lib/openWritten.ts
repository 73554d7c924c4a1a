import { openPath } from './api/system';
import type { ToastKind } from './store/toasts';

type Notify = (kind: ToastKind, title: string, desc?: string) => void;

// Shows a file or folder that has been written. The work is done by then, so when the system cannot
// open it the user gets a mild notice with the path to open by hand, never a failure of the work.
export async function openWritten(path: string, notify: Notify): Promise<void> {
  try {
    await openPath(path);
  } catch {
    notify('info', '자동으로 열지 못했어요', `${path}\n위 경로를 복사해 직접 열어 주세요`);
  }
}
