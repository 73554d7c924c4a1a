import { setDetectFine } from './api/system';
import { readDetectFine, writeDetectFine } from './storage/appChoices';

// The back end's fine-detection flag is not saved; the page restores it from the stored choice at
// every start, before any user action.
export function restoreDetectFine(): void {
  if (readDetectFine()) setDetectFine(true).catch(() => undefined);
}

type FineListener = (on: boolean) => void;
const switches = new Set<FineListener>();

// Turning a switch stores the choice, tells the back end (a failure is ignored) and every other
// shown switch.
export function changeDetectFine(on: boolean): void {
  writeDetectFine(on);
  setDetectFine(on).catch(() => undefined);
  for (const tell of switches) tell(on);
}

export function watchDetectFine(listener: FineListener): () => void {
  switches.add(listener);
  return () => switches.delete(listener);
}
