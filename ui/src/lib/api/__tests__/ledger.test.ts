import { describe, expect, it } from 'vitest';
import { decodeLedgerRecord, decodeTaxInvoiceImportSummary } from '../ledger';

// A record as the back end writes it: all 30 keys in their order, a card, an item whose quantity
// carries a fraction, amounts null where absent.
const written =
  '{"id":-3,"file_name":"card.png","doc_type":"명함","vendor":"가나상사","biz_no":"","doc_date":"",' +
  '"supply_amount":null,"vat_amount":null,"total_amount":12000,"payment_method":"",' +
  '"items":[{"name":"볼펜","quantity":2.0,"unit_price":null,"amount":2000}],"warnings":[],' +
  '"low_confidence":["vendor"],"suspects":["vendor"],"approval_no":"","direction":"","buyer_name":"",' +
  '"buyer_biz_no":"","source":"ocr","evidence_path":"","card":{"name":"홍길동","company":"가나상사",' +
  '"title":"과장","dept":"","phone":"","mobile":"010-1234-5678","fax":"","email":"","address":"",' +
  '"website":""},"quality":"","card_company":"","card_no":"","card_approval":"","installment":"",' +
  '"memo":"","is_verified":false,"created_at":"2026-12-16 10:00:00","updated_at":"2026-12-16 10:00:00"}';

describe('ledger replies', () => {
  it('read a record with the 30 keys in the order the back end writes them', () => {
    const parsed: unknown = JSON.parse(written);
    expect(decodeLedgerRecord.keys).toStrictEqual(Object.keys(parsed as object));
    const r = decodeLedgerRecord(parsed, 'ledger_list');
    expect([r.card?.name, r.items[0]?.quantity, r.supply_amount, r.total_amount]).toStrictEqual(['홍길동', 2, null, 12000]);
  });

  it.each([
    { name: 'a null text', change: { memo: null }, where: 'ledger_list.memo' },
    { name: 'a card without a key', change: { card: { name: '홍길동' } }, where: 'ledger_list.card.company' },
    { name: 'a quantity as text', change: { items: [{ name: 'x', quantity: '2' }] }, where: 'ledger_list.items[0].quantity' },
  ])('refuse $name', ({ change, where }) => {
    const broken: unknown = { ...(JSON.parse(written) as object), ...change };
    expect(() => decodeLedgerRecord(broken, 'ledger_list')).toThrow(where);
  });

  it('read the e-tax summary with its failed files', () => {
    const s = decodeTaxInvoiceImportSummary(
      { inserted: 1, skipped: 0, sales: 1, purchases: 0, failed: ['a.xml — 열 수 없습니다'] },
      'einvoice_import',
    );
    expect(s.failed).toStrictEqual(['a.xml — 열 수 없습니다']);
    expect(() => decodeTaxInvoiceImportSummary({ inserted: 1, skipped: 0, sales: 1, purchases: 0 }, 'x')).toThrow('x.failed');
  });
});
