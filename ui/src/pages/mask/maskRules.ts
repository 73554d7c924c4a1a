import { MASK_KINDS, type BoxFinding, type DocFinding, type DocScan, type MaskDoc, type MaskOptions, type PiiScanItem } from '../../lib/api/mask';
import { drawnBox, type Point } from '../../lib/drawing';
import { baseName } from '../../lib/paths';

// The masking page's rules, apart from React.

export interface MaskItem {
  path: string;
  state: 'scanning' | 'ready' | 'error' | 'saved';
  error: string | null;
  rotate: number;
  doc: MaskDoc | null;   // pictures and PDFs
  text: DocScan | null;  // HWP and HWPX documents
  saved: string | null;
  dirty: boolean;
  scannedWith: MaskOptions | null;  // the options its findings were made with
}

export const KIND_BOXES: [string, string][] = [
  ['rrn', '주민등록번호'],
  ['phone', '전화번호'],
  ['email', '이메일'],
  ['card', '카드번호'],
  ['account', '계좌번호'],
  ['license', '운전면허'],
  ['passport', '여권'],
  ['name', '이름'],
  ['address', '주소'],
];

const TAKEN = /\.(png|jpe?g|bmp|webp|tiff?|pdf|hwpx?)$/i;
export const isTakenPath = (path: string) => TAKEN.test(path);
export const MASK_FILES = {
  none: '사진(PNG·JPG)·PDF·한글(HWP·HWPX) 파일을 넣어 주세요',
  reads: '사진(PNG·JPG)·PDF·한글(HWP·HWPX) 만 읽어요',
};
export const isDocument = (path: string) => /\.hwpx?$/i.test(path);

export const newMaskItem = (path: string): MaskItem => ({
  path,
  state: 'scanning',
  error: null,
  rotate: 0,
  doc: null,
  text: null,
  saved: null,
  dirty: false,
  scannedWith: null,
});

export const itemName = (item: MaskItem) => item.doc?.name || item.text?.name || baseName(item.path);

// The findings that are on, over all pages.
export function itemCount(item: MaskItem): number {
  if (item.text) return item.text.findings.filter((f) => f.on).length;
  return item.doc?.pages.reduce((n, p) => n + p.findings.filter((f) => f.on).length, 0) ?? 0;
}

// Every finding, on or off: what a scan found.
export function foundCount(item: MaskItem): number {
  if (item.text) return item.text.findings.length;
  return item.doc?.pages.reduce((n, p) => n + p.findings.length, 0) ?? 0;
}

export function statusLine(item: MaskItem): string {
  if (item.state === 'scanning') return '찾는 중…';
  if (item.state === 'error') return `못 읽음: ${item.error ?? ''}`;
  if (item.state === 'saved') return `저장됨 · ${itemCount(item)}곳 가림`;
  if (item.dirty) return '고침 · 다시 저장해야 해요';
  return `${itemCount(item)}곳 찾음 · 저장 전`;
}

// Whether two option sets find and cover the same: no kinds means all of them, and their order
// does not matter.
export function sameMaskOptions(a: MaskOptions, b: MaskOptions): boolean {
  const kinds = (o: MaskOptions) => (o.kinds.length === 0 ? MASK_KINDS : MASK_KINDS.filter((k) => o.kinds.includes(k))).join(',');
  return kinds(a) === kinds(b) && a.rrnFull === b.rrnFull && a.phoneFull === b.phoneFull && a.cardFull === b.cardFull;
}

// A file whose findings were made with other options than those shown: saving it would write a copy
// that does not match the ticks.
export const optionsChanged = (item: MaskItem, shown: MaskOptions) =>
  item.scannedWith !== null && !sameMaskOptions(item.scannedWith, shown);

export const OPTIONS_CHANGED_SAVE = "찾을 것이나 가리는 방법을 바꿨어요. '이 설정으로 다시 찾기' 를 누른 뒤 저장해 주세요";
export const OPTIONS_CHANGED_NOTE = "찾은 뒤 설정을 바꿨어요 — '이 설정으로 다시 찾기' 를 눌러야 바뀐 설정으로 가려요";

// The back end's words for a picture or scanned page that needs the OCR model.
export const NO_OCR_ENGINE = "AI 엔진이 로드되지 않았습니다. 상단에서 모델을 선택하고 '로드'를 누르세요.";
export const needsOcrModel = (error: string) => error === NO_OCR_ENGINE;

export const hasResult = (item: MaskItem) => item.doc !== null || item.text !== null;
export const saveAllTargets = (items: MaskItem[]) => items.filter((i) => i.state === 'ready' && hasResult(i));

export const nextRotate = (rotate: number) => (rotate + 90) % 360;

// What one scan came to: the number of findings, or the reason the file could not be read.
export type ScanOutcome = { found: number } | { error: string };

export interface ScanNotice {
  kind: 'info' | 'error';
  title: string;
  desc?: string;
}

// The toast after scanning files: findings are counted over the files that were read (`title` gets
// both numbers), and a file that could not be read is said so, never counted as "0곳".
export function scanNotice(
  outcomes: ScanOutcome[],
  title: (found: number, read: number) => string,
  desc: string,
): ScanNotice {
  const errors = outcomes.flatMap((o) => ('error' in o ? [o.error] : []));
  const found = outcomes.reduce((n, o) => n + ('found' in o ? o.found : 0), 0);
  if (errors.length > 0 && errors.length === outcomes.length) {
    return {
      kind: 'error',
      title: `${errors.length}개 파일을 읽지 못했어요`,
      desc: errors.length === 1 ? errors[0] : '파일 목록에서 까닭을 확인하세요',
    };
  }
  const failed = errors.length > 0 ? ` · 못 읽은 파일 ${errors.length}개` : '';
  return { kind: 'info', title: title(found, outcomes.length - errors.length), desc: desc + failed };
}

export function rotateToast(rotate: number, found: number): string {
  return rotate === 0 ? `자동으로 바로 세워 다시 찾았어요 — ${found}곳` : `${rotate}° 돌려서 다시 찾았어요 — ${found}곳`;
}

// A box the user drew, corners ordered; none unless wider and taller than 0.005 of the picture.
export function drawnFinding(a: Point, b: Point): BoxFinding | null {
  const box = drawnBox(a, b);
  return box && { kind: 'manual', label: '직접 가림', preview: '', ...box, on: true };
}

// Every occurrence of `typed` (trimmed, overlapping ones included) not already found at that range,
// as manual findings; the findings come back sorted by paragraph and start.
export function addManualText(scan: DocScan, typed: string): { findings: DocFinding[]; added: number } {
  const needle = [...typed.trim()];
  if (needle.length === 0) return { findings: scan.findings, added: 0 };
  const taken = new Set(scan.findings.map((f) => `${f.para}:${f.a}:${f.b}`));
  const added: DocFinding[] = [];
  scan.paras.forEach((para, p) => {
    const chars = [...para];
    for (let a = 0; a + needle.length <= chars.length; a++) {
      if (!needle.every((c, i) => chars[a + i] === c)) continue;
      const b = a + needle.length;
      if (taken.has(`${p}:${a}:${b}`)) continue;
      taken.add(`${p}:${a}:${b}`);
      added.push({ kind: 'manual', label: '직접 가림', preview: '●'.repeat(needle.length), para: p, a, b, on: true });
    }
  });
  const findings = [...scan.findings, ...added].sort((x, y) => x.para - y.para || x.a - y.a);
  return { findings, added: added.length };
}

// A paragraph split into runs: plain text, or the characters of one finding (by its index).
export function paragraphRuns(para: string, findings: DocFinding[], index: number): { text: string; finding: number | null }[] {
  const chars = [...para];
  const owner: (number | null)[] = chars.map(() => null);
  findings.forEach((f, i) => {
    if (f.para !== index) return;
    for (let c = f.a; c < Math.min(f.b, chars.length); c++) if (owner[c] === null) owner[c] = i;
  });
  const runs: { text: string; finding: number | null }[] = [];
  chars.forEach((ch, c) => {
    const last = runs[runs.length - 1];
    if (last && last.finding === owner[c]) last.text += ch;
    else runs.push({ text: ch, finding: owner[c] ?? null });
  });
  return runs;
}

export const STATUS_TEXTS: Record<string, string> = { pii: '개인정보 있음', clean: '없음', skipped: '건너뜀', error: '못 읽음' };

export function foundText(file: PiiScanItem): string {
  if (file.total === 0) return file.message;
  return Object.entries(file.counts)
    .map(([label, n]) => `${label} ${n}`)
    .join(' · ');
}

export const sourceText = (source: string) => (source === 'ocr' ? '글자 인식 (확인 권장)' : source === 'text' ? '파일 글' : '');

export function folderScanToast(r: { scanned: number; withPii: number; clean: number; failed: number }): string {
  const base = `${r.scanned}개 중 개인정보 있음 ${r.withPii} · 없음 ${r.clean}`;
  return r.failed === 0 ? base : `${base} · 못 읽음/건너뜀 ${r.failed}`;
}
