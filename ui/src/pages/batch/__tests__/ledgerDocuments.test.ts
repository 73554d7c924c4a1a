import { describe, expect, it } from 'vitest';
import type { ProcessResult } from '../../../lib/api/documents';
import { emptyFields, type ExtractedFields, type LineItem } from '../../../lib/fields/fields';
import { detection } from '../../../test/results';
import { ledgerDocuments } from '../ledgerDocuments';

const MADE_UP = '합계 표시를 찾지 못해 다른 금액으로 계산했습니다.';

const items = (n: number, amount: number): LineItem[] =>
  Array.from({ length: n }, (_, i) => ({ name: `품목 ${i + 1}`, quantity: 1, unit_price: amount, amount }));

// A page of a PDF (or a picture when `page` is null) read with these fields.
function read(file: string, page: number | null, fields: Partial<ExtractedFields>, failed = false): ProcessResult {
  return detection({
    result_type: failed ? 'error' : 'ocr',
    file_name: page === null ? file : `${file} · ${page}쪽`,
    file_path: page === null ? `/d/${file}` : `/d/${file}#p${page}`,
    fields: failed ? null : Object.assign(emptyFields(), fields),
  });
}

const header = { doc_type: '거래명세서', vendor: '한빛상사', biz_no: '123-45-67891', doc_date: '2024-03-05' };

describe('ledger documents of a batch', () => {
  it('enters a statement over two pages once, with the total printed on its last page', () => {
    const docs = ledgerDocuments([
      read('명세서.pdf', 1, { ...header, items: items(21, 23_000), total_amount: 483_000, warnings: [MADE_UP], low_confidence: ['total_amount'] }),
      read('명세서.pdf', 2, { items: items(21, 20_000), total_amount: 903_000, supply_amount: 821_000, vat_amount: 82_000 }),
    ]);
    expect(docs).toHaveLength(1);
    const [doc] = docs;
    expect(doc?.source).toBe('/d/명세서.pdf#p1');
    expect(doc?.fileName).toBe('명세서.pdf · 1-2쪽');
    expect(doc?.fields).toMatchObject({ vendor: '한빛상사', doc_date: '2024-03-05', total_amount: 903_000, supply_amount: 821_000, vat_amount: 82_000 });
    expect(doc?.fields.items).toHaveLength(42);
    expect(doc?.fields.low_confidence).toStrictEqual([]);
  });

  it.each([
    [
      'one receipt per page, each with its total',
      [read('r.pdf', 1, { ...header, total_amount: 10_000 }), read('r.pdf', 2, { total_amount: 20_000, items: items(1, 20_000) })],
      [10_000, 20_000],
    ],
    [
      'a page without a read total before a page with its own vendor',
      [read('r.pdf', 1, { ...header, items: items(2, 5_000), total_amount: 10_000, warnings: [MADE_UP] }), read('r.pdf', 2, { vendor: '다른 가게', total_amount: 7_000, items: items(1, 7_000) })],
      [null, 7_000],
    ],
    [
      'a page with a title of its own',
      [read('r.pdf', 1, { ...header }), read('r.pdf', 2, { doc_type: '영수증', total_amount: 3_000, items: items(1, 3_000) })],
      [null, 3_000],
    ],
    [
      'a page that could not be read between them',
      [read('r.pdf', 1, { ...header }), read('r.pdf', 2, {}, true), read('r.pdf', 3, { total_amount: 9_000, items: items(1, 9_000) })],
      [null, 9_000],
    ],
    [
      'pages of two files',
      [read('a.pdf', 1, { ...header }), read('b.pdf', 1, { total_amount: 9_000, items: items(1, 9_000) })],
      [null, 9_000],
    ],
    [
      'a one-page PDF and a picture keep a total made up from their items',
      [read('one.pdf', 1, { total_amount: 4_000, warnings: [MADE_UP] }), read('a.png', null, { total_amount: 5_000, warnings: [MADE_UP] })],
      [4_000, 5_000],
    ],
    [
      'a total from printed supply and VAT is the page own',
      [read('r.pdf', 1, { ...header, supply_amount: 1_000, vat_amount: 100, total_amount: 1_100, warnings: [MADE_UP] }), read('r.pdf', 2, { total_amount: 2_000, items: items(1, 2_000) })],
      [1_100, 2_000],
    ],
    [
      'pages without items or totals (plain text pages)',
      [read('t.pdf', 1, {}), read('t.pdf', 2, {}), read('t.pdf', 3, {})],
      [null, null, null],
    ],
  ])('keeps documents apart: %s', (_, results, totals) => {
    expect(ledgerDocuments(results).map((d) => d.fields.total_amount)).toStrictEqual(totals);
  });
});
