import type { JsonObject } from '../ipc/json';

// The document fields of one recognised document or ledger record, as the back end sends them.

export interface LineItem extends JsonObject {
  name: string;
  quantity: number | null;
  unit_price: number | null;
  amount: number | null;
}

export interface BusinessCard extends JsonObject {
  name: string;
  company: string;
  title: string;
  dept: string;
  phone: string;
  mobile: string;
  fax: string;
  email: string;
  address: string;
  website: string;
}

export interface ExtractedFields extends JsonObject {
  doc_type: string;
  vendor: string;
  biz_no: string;
  doc_date: string;
  supply_amount: number | null;
  vat_amount: number | null;
  total_amount: number | null;
  payment_method: string;
  items: LineItem[];
  warnings: string[];
  low_confidence: string[];
  suspects: string[];
  approval_no: string;
  direction: string;
  buyer_name: string;
  buyer_biz_no: string;
  source: string;
  evidence_path: string;
  card: BusinessCard | null;
  quality: string;
  card_company: string;
  card_no: string;
  card_approval: string;
  installment: string;
}

export const DOC_TYPES = ['영수증', '세금계산서', '견적서', '거래명세서', '명함', '기타'];
export const PAY_METHODS = ['', '카드', '현금', '계좌이체'];

export function emptyFields(): ExtractedFields {
  return {
    doc_type: '기타',
    vendor: '',
    biz_no: '',
    doc_date: '',
    supply_amount: null,
    vat_amount: null,
    total_amount: null,
    payment_method: '',
    items: [],
    warnings: [],
    low_confidence: [],
    suspects: [],
    approval_no: '',
    direction: '',
    buyer_name: '',
    buyer_biz_no: '',
    source: '',
    evidence_path: '',
    card: null,
    quality: '',
    card_company: '',
    card_no: '',
    card_approval: '',
    installment: '',
  };
}

// The 24 document fields of a record that carries more keys (a ledger record).
export const fieldsOf = (record: ExtractedFields): ExtractedFields =>
  Object.fromEntries(Object.keys(emptyFields()).map((key) => [key, record[key as keyof ExtractedFields]])) as unknown as ExtractedFields;

export function emptyCard(): BusinessCard {
  return { name: '', company: '', title: '', dept: '', phone: '', mobile: '', fax: '', email: '', address: '', website: '' };
}

export const emptyLineItem = (): LineItem => ({ name: '', quantity: null, unit_price: null, amount: null });

// A won amount with Korean digit grouping; "-" when there is none.
export function formatWon(value: number | null | undefined): string {
  return value === null || value === undefined ? '-' : value.toLocaleString('ko-KR');
}

// What an amount input holds: its digits only ("1,234원" is 1234); nothing typed is no amount.
export function parseAmountInput(typed: string): number | null {
  const digits = typed.replace(/[^0-9]/g, '');
  return digits === '' ? null : Number(digits);
}

// A quantity also keeps its decimal point.
export function parseQuantityInput(typed: string): number | null {
  const kept = typed.replace(/[^0-9.]/g, '');
  const value = Number.parseFloat(kept);
  return kept === '' || Number.isNaN(value) ? null : value;
}

// The card fields are shown (and checked) for a card payment or once any of them is filled.
export function isCardPayment(fields: ExtractedFields): boolean {
  return fields.payment_method === '카드' || fields.card_company !== '' || fields.card_no !== '' || fields.card_approval !== '';
}

// An edited key no longer counts as read uncertainly.
export function withEdit<K extends keyof ExtractedFields>(fields: ExtractedFields, key: K, value: ExtractedFields[K]): ExtractedFields {
  return { ...fields, [key]: value, low_confidence: fields.low_confidence.filter((k) => k !== key) };
}
