import { describe, expect, it, vi } from 'vitest';
import type { LedgerRecord, PhoneReply, WatchStatus } from '../../../lib/api/ledger';
import { ledgerRecord } from '../../../test/ledger';
import {
  einvoiceNotice,
  needsCheckCount,
  nextUnverified,
  originText,
  phoneEntry,
  phoneNote,
  phoneNotice,
  phoneSavedCount,
  rowWindow,
  totalOf,
  vendorText,
  visibleRecords,
  watchLine,
  watchTone,
  withPhoneEntry,
  workbookDefaultName,
} from '../ledgerRules';

const NOW = new Date(2026, 11, 16, 12, 0, 0);

const clean = ledgerRecord;

const records: LedgerRecord[] = [
  clean(4, { is_verified: true, memo: '회식' }),
  clean(3, { vendor: '', file_name: 'scan.jpg' }), // needs checking: no vendor
  clean(2, { items: [{ name: '볼펜', quantity: 2, unit_price: 1000, amount: 2000 }] }),
  clean(1, { doc_date: '2026-11-02', biz_no: '123-45-67890', total_amount: null }), // needs checking
];

const ids = (list: LedgerRecord[]) => list.map((r) => r.id);

describe('visible records', () => {
  it.each([
    { name: 'all by default, in list order', search: '', unverified: false, check: false, expected: [4, 3, 2, 1] },
    { name: 'unverified only', search: '', unverified: true, check: false, expected: [3, 2, 1] },
    { name: 'needs check only', search: '', unverified: false, check: true, expected: [3, 1] },
    { name: 'both toggles', search: '', unverified: true, check: true, expected: [3, 1] },
    { name: 'an item name', search: '볼펜', unverified: false, check: false, expected: [2] },
    { name: 'the date, trimmed', search: '  2026-11 ', unverified: false, check: false, expected: [1] },
    { name: 'memo and file name', search: 'SCAN', unverified: false, check: false, expected: [3] },
    { name: 'memo with a toggle that hides it', search: '회식', unverified: true, check: false, expected: [] },
    { name: 'nothing matching', search: '없는말', unverified: false, check: false, expected: [] },
  ])('$name', ({ search, unverified, check, expected }) => {
    expect(ids(visibleRecords(records, { search, unverifiedOnly: unverified, needsCheckOnly: check }, NOW))).toStrictEqual(expected);
  });

  it('counts records that need checking over the whole ledger, and totals missing amounts as 0', () => {
    expect(needsCheckCount(records, NOW)).toBe(2);
    expect(totalOf(records)).toBe(9000);
  });
});

describe('next unverified record', () => {
  it.each([
    { name: 'the first other unverified in list order', saved: 3, expected: 2 },
    { name: 'skips the saved one at the top', saved: 2, expected: 3 },
    { name: 'none left besides the saved one', saved: 1, list: [clean(9, { is_verified: true }), clean(1)], expected: null },
  ])('$name', ({ saved, list, expected }) => {
    expect(nextUnverified(list ?? records, saved)?.id ?? null).toBe(expected);
  });
});

describe('notices', () => {
  it.each([
    {
      name: 'counts with direction and skipped',
      summary: { inserted: 3, skipped: 1, sales: 1, purchases: 2, failed: [] },
      expected: { kind: 'success', title: '세금계산서 3건 넣음 (매입 2 · 매출 1)', body: '이미 있는 1건은 넘김' },
    },
    {
      name: 'nothing inserted and a file failed',
      summary: { inserted: 0, skipped: 0, sales: 0, purchases: 0, failed: ['a.xml — XML 형식이 아닙니다'] },
      expected: { kind: 'error', title: '세금계산서 0건 넣음', body: 'a.xml — XML 형식이 아닙니다' },
    },
    {
      name: 'a partial failure inside a success',
      summary: { inserted: 1, skipped: 2, sales: 0, purchases: 0, failed: ['b.xlsx — 목록이 아닙니다'] },
      expected: { kind: 'success', title: '세금계산서 1건 넣음', body: '이미 있는 2건은 넘김 · b.xlsx — 목록이 아닙니다' },
    },
    {
      name: 'no body without pieces',
      summary: { inserted: 2, skipped: 0, sales: 0, purchases: 0, failed: [] },
      expected: { kind: 'success', title: '세금계산서 2건 넣음' },
    },
  ])('e-tax import: $name', ({ summary, expected }) => {
    expect(einvoiceNotice(summary)).toStrictEqual(expected);
  });

  const reply = (more: Partial<PhoneReply>): PhoneReply => ({
    ok: true,
    count: 1,
    vendor: '가나상사',
    total: 12345,
    doc_date: '2026-12-16',
    need_check: false,
    error: '',
    tip: '',
    name: '',
    ...more,
  });

  it.each([
    { name: 'vendor and total', r: reply({}), expected: { kind: 'success', title: '휴대폰에서 들어왔어요', body: '가나상사 · 12,345원' } },
    {
      name: 'no vendor, no total',
      r: reply({ vendor: '', total: null }),
      expected: { kind: 'success', title: '휴대폰에서 들어왔어요', body: '거래처 미상' },
    },
    {
      name: 'a failed upload',
      r: reply({ ok: false, count: 0, error: 'PC 에서 OCR 모델을 먼저 로드해 주세요' }),
      expected: { kind: 'error', title: '휴대폰 사진을 넣지 못했어요', body: 'PC 에서 OCR 모델을 먼저 로드해 주세요' },
    },
    {
      name: 'a failed upload of a named file',
      r: reply({ ok: false, count: 0, error: '사진을 읽지 못했어요', name: 'IMG_0042.HEIC' }),
      expected: { kind: 'error', title: '휴대폰 사진을 넣지 못했어요', body: 'IMG_0042.HEIC — 사진을 읽지 못했어요' },
    },
  ])('phone item: $name', ({ r, expected }) => {
    expect(phoneNotice(r)).toStrictEqual(expected);
  });

  it.each([
    { name: 'plain', r: reply({}), expected: { tone: 'ok', text: '✓ 가나상사 · 12,345원 · 2026-12-16' } },
    {
      name: 'to check, several records',
      r: reply({ need_check: true, vendor: '', total: null, doc_date: '', count: 3 }),
      expected: { tone: 'check', text: '⚠ 확인 필요 · 거래처 미상 외 2건' },
    },
    { name: 'failed', r: reply({ ok: false, error: '흐려요' }), expected: { tone: 'failed', text: '✗ 흐려요' } },
    {
      name: 'failed, named',
      r: reply({ ok: false, error: '흐려요', name: '영수증 3.jpg' }),
      expected: { tone: 'failed', text: '✗ 영수증 3.jpg — 흐려요' },
    },
  ])('phone panel entry: $name', ({ r, expected }) => {
    expect(phoneEntry(r)).toStrictEqual(expected);
  });

  it('groups the amounts of the phone panel in a web view without a locale of its own', () => {
    const own = Number.prototype.toLocaleString;
    // A web view started under the C locale writes numbers without grouping unless told otherwise.
    const spy = vi.spyOn(Number.prototype, 'toLocaleString').mockImplementation(function (this: number, ...args) {
      return args.length > 0 ? own.apply(this, args) : String(this.valueOf());
    });
    try {
      expect(phoneEntry(reply({ total: 25636 })).text).toBe('✓ 가나상사 · 25,636원 · 2026-12-16');
      expect(phoneNotice(reply({ total: 25636 })).body).toBe('가나상사 · 25,636원');
    } finally {
      spy.mockRestore();
    }
  });

  it('counts each successful upload at least once and keeps the 50 newest entries', () => {
    expect(phoneSavedCount([reply({ count: 0 }), reply({ count: 3 }), reply({ ok: false, count: 0 })])).toBe(4);
    let list: number[] = [];
    for (let i = 1; i <= 51; i++) list = withPhoneEntry(list, i);
    expect(list).toHaveLength(50);
    expect([list[0], list[49]]).toStrictEqual([51, 2]);
  });

  it('names the evidence folder and the port of the link in the phone note', () => {
    expect(phoneNote('/home/u/Velmora/Velmora 증빙', 'http://192.168.0.5:8765/abc')).toBe(
      "사진은 인터넷을 거치지 않고 이 PC 로만 옵니다. 원본은 '/home/u/Velmora/Velmora 증빙' 에 날짜·거래처 이름으로 보관돼요. " +
        '방화벽을 쓰고 있다면 이 PC 의 8765 포트를 허용해 주세요.',
    );
  });
});

describe('list texts', () => {
  it.each([
    { name: 'vendor', r: clean(5), vendor: '가게5', origin: '#5 · 직접 입력' },
    { name: 'no vendor', r: clean(6, { vendor: '', source: 'phone', file_name: 'p.jpg' }), vendor: null, origin: '#6 · 휴대폰 사진 · p.jpg' },
    {
      name: 'business card',
      r: clean(7, {
        doc_type: '명함',
        vendor: '가나상사',
        source: 'unknown',
        file_name: 'card.png',
        card: { name: '홍길동', company: '가나상사', title: '과장', dept: '', phone: '', mobile: '', fax: '', email: '', address: '', website: '' },
      }),
      vendor: '홍길동 · 과장 · 가나상사',
      origin: '#7 · card.png',
    },
  ])('$name', ({ r, vendor, origin }) => {
    expect(vendorText(r)).toBe(vendor);
    expect(originText(r)).toBe(origin);
  });

  it('proposes the workbook under the UTC date', () => {
    expect(workbookDefaultName(new Date('2026-12-31T23:30:00-05:00'))).toBe('장부_2027-01-01.xlsx');
  });
});

describe('watch bar', () => {
  const status = (more: Partial<WatchStatus>): WatchStatus => ({
    running: true,
    dir: '/scan',
    publish_dir: null,
    processed: 0,
    failed: 0,
    blocked: '',
    recent: [],
    ...more,
  });
  it.each([
    {
      name: 'off, no publish folder, no OCR model',
      w: null,
      publish: null,
      ocr: false,
      tone: 'off',
      line: '폴더를 정하면 들어오는 스캔 파일을 OCR → 항목 추출 → 장부 등록까지 자동으로 합니다 (OCR 모델 로드 필요)',
    },
    {
      name: 'stopped, with a publish folder and an OCR model',
      w: status({ running: false }),
      publish: '/pub',
      ocr: true,
      tone: 'off',
      line: '폴더를 정하면 들어오는 스캔 파일을 OCR → 항목 추출 → 장부 등록 → Excel·HTML 갱신까지 자동으로 합니다',
    },
    { name: 'running idle', w: status({}), publish: null, ocr: true, tone: 'running', line: '/scan 감시 중 — 이미지·PDF 를 넣으면 자동 등록됩니다' },
    { name: 'running with activity', w: status({ recent: ['새것', '옛것'] }), publish: null, ocr: true, tone: 'running', line: '새것' },
    { name: 'blocked', w: status({ blocked: 'DB 를 기다립니다', recent: ['x'] }), publish: null, ocr: true, tone: 'blocked', line: 'DB 를 기다립니다' },
  ])('$name', ({ w, publish, ocr, tone, line }) => {
    expect(watchTone(w)).toBe(tone);
    expect(watchLine(w, publish, ocr)).toBe(line);
  });
});

describe('row window', () => {
  it.each([
    { name: 'top of a long list', top: 0, height: 520, rows: 2000, expected: { first: 0, last: 22 } },
    { name: 'scrolled into the middle', top: 5200, height: 520, rows: 2000, expected: { first: 88, last: 122 } },
    { name: 'at the end', top: 103_480, height: 520, rows: 2000, expected: { first: 1978, last: 2000 } },
    { name: 'scrolled past a list that shrank', top: 103_480, height: 520, rows: 5, expected: { first: 0, last: 5 } },
    { name: 'not measured yet', top: 0, height: 0, rows: 2000, expected: { first: 0, last: 60 } },
  ])('$name', ({ top, height, rows, expected }) => {
    expect(rowWindow(top, height, rows, 52, 12, 60)).toStrictEqual(expected);
  });
});
