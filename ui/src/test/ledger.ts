import type { LedgerRecord } from '../lib/api/ledger';
import { emptyFields } from '../lib/fields/fields';

// A stored receipt that passes every field check (dated 2026-12-01), changed by `more`.
export function ledgerRecord(id: number, more: Partial<LedgerRecord> = {}): LedgerRecord {
  return {
    id,
    file_name: '',
    ...emptyFields(),
    doc_type: '영수증',
    vendor: `가게${id}`,
    doc_date: '2026-12-01',
    total_amount: 1000 * id,
    memo: '',
    is_verified: false,
    created_at: '2026-12-16 10:00:00',
    updated_at: '2026-12-16 10:00:00',
    ...more,
  };
}
