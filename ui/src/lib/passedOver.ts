import { baseName } from './paths';

// Dropped or picked paths that a page does not take are named in a notice with what the page
// reads instead, so that no file goes missing without a word.

const NAMED = 5;

export interface PassedOverNotice {
  title: string;
  desc: string;
}

// The paths a page takes (each once, in their order) and the notice about the rest: `none` as its
// title when it takes none of them, else how many it passed over; no notice when it takes all.
export function sortGiven(
  given: string[],
  takes: (path: string) => boolean,
  texts: { none: string; reads: string },
): { taken: string[]; notice: PassedOverNotice | null } {
  const taken = [...new Set(given.filter(takes))];
  const passed = [...new Set(given.filter((p) => !takes(p)))];
  if (passed.length === 0) return { taken, notice: null };
  const shown = passed.slice(0, NAMED).map(baseName).join(', ');
  const names = passed.length > NAMED ? `${shown} 외 ${passed.length - NAMED}개` : shown;
  if (taken.length === 0) return { taken, notice: { title: texts.none, desc: `넣지 않은 파일: ${names}` } };
  return { taken, notice: { title: `${passed.length}개 파일은 넣지 않았어요`, desc: `${names} — ${texts.reads}` } };
}
