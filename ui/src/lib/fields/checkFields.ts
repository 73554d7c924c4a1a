import { formatWon, isCardPayment, type ExtractedFields } from './fields';

// The page's live check of edited fields: the warnings, in order, and the keys to outline (the
// keys read uncertainly first).

const DAY_MS = 86_400_000;
const BIZ_NO_WEIGHTS = [1, 3, 7, 1, 3, 7, 1, 3, 5];

export const FIELD_LABELS: Record<string, string> = {
  vendor: '거래처',
  biz_no: '사업자번호',
  doc_date: '날짜',
  supply_amount: '공급가액',
  vat_amount: '부가세',
  total_amount: '합계',
  card_company: '카드사',
  card_no: '카드번호',
  card_approval: '카드 승인번호',
  installment: '할부',
  items: '품목',
  buyer_name: '공급받는자',
  buyer_biz_no: '공급받는자 사업자번호',
  approval_no: '승인번호',
};

export interface FieldCheck {
  warnings: string[];
  suspects: Set<string>;
}

export function bizNoValid(bizNo: string): boolean {
  const d = bizNo.replace(/[^0-9]/g, '').split('').map(Number);
  if (d.length !== 10) return false;
  let s = BIZ_NO_WEIGHTS.reduce((sum, w, i) => sum + w * (d[i] ?? 0), 0);
  s += Math.floor(((d[8] ?? 0) * 5) / 10);
  return (10 - (s % 10)) % 10 === d[9];
}

export function luhnValid(digits: string): boolean {
  let sum = 0;
  for (let i = 0; i < digits.length; i++) {
    let d = Number(digits[digits.length - 1 - i]);
    if (i % 2 === 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return digits.length > 0 && sum % 10 === 0;
}

// Why a date is wrong, or null when it is fine.
function dateProblem(text: string, now: Date): string | null {
  const parts = text.split('-').map((p) => (/^\d+$/.test(p) ? Number(p) : Number.NaN));
  const [y, m, d] = parts;
  const date = new Date(0);
  if (parts.length === 3 && y !== undefined && m !== undefined && d !== undefined) date.setFullYear(y, m - 1, d);
  date.setHours(0, 0, 0, 0);
  const real =
    parts.length === 3 && date.getFullYear() === y && date.getMonth() === (m ?? 0) - 1 && date.getDate() === d;
  if (!real) return `없는 날짜입니다 (${text}).`;
  if (date.getTime() - now.getTime() > DAY_MS) return `미래 날짜입니다 (${text}).`;
  if (now.getFullYear() - (y ?? 0) > 10) return `10년 넘은 날짜입니다 (${text}).`;
  return null;
}

function installmentOk(text: string): boolean {
  const t = text.trim();
  if (t === '' || t === '일시불') return true;
  const months = t.replace(/개월$/, '');
  if (!/^\d+$/.test(months)) return false;
  const n = Number(months);
  return n >= 2 && n <= 36;
}

export function checkFields(f: ExtractedFields, now: Date = new Date()): FieldCheck {
  const warnings: string[] = [];
  const suspects = new Set(f.low_confidence);
  const flag = (message: string, ...keys: string[]) => {
    warnings.push(message);
    for (const k of keys) suspects.add(k);
  };

  if (f.doc_type === '명함') {
    const card = f.card;
    if (!card?.name) warnings.push('이름이 비어 있습니다.');
    if (!card?.phone && !card?.mobile && !card?.email) warnings.push('전화·휴대폰·이메일이 비어 있습니다.');
    return { warnings, suspects };
  }

  if (f.quality === '흐림') {
    flag(
      '사진이 많이 흐립니다 — 잘못 읽었을 수 있으니 모든 칸을 원본과 비교하거나 다시 찍어 주세요.',
      'vendor',
      'biz_no',
      'doc_date',
      'supply_amount',
      'vat_amount',
      'total_amount',
    );
  }
  if (f.total_amount === null) flag('합계 금액이 비어 있습니다.', 'total_amount');
  if (f.doc_date === '') {
    flag('날짜가 비어 있습니다.', 'doc_date');
  } else {
    const problem = dateProblem(f.doc_date, now);
    if (problem) flag(problem, 'doc_date');
  }
  if (f.vendor === '') flag('거래처가 비어 있습니다.', 'vendor');
  if (f.biz_no !== '' && !bizNoValid(f.biz_no)) {
    flag(`사업자번호 ${f.biz_no} 의 검증숫자가 맞지 않습니다. 잘못 읽었을 수 있습니다.`, 'biz_no');
  }
  const { supply_amount: supply, vat_amount: vat, total_amount: total } = f;
  if (supply !== null && vat !== null && total !== null && supply + vat !== total) {
    flag(
      `공급가액 + 부가세(${formatWon(supply + vat)})가 합계(${formatWon(total)})와 다릅니다.`,
      'supply_amount',
      'vat_amount',
      'total_amount',
    );
  }
  if (supply !== null && vat !== null && vat !== 0) {
    const tenth = Math.round(supply * 0.1);
    if (Math.abs(vat - tenth) > 2) {
      flag(`부가세(${formatWon(vat)})가 공급가액의 10%(${formatWon(tenth)})와 다릅니다.`, 'supply_amount', 'vat_amount');
    }
  }
  const items = f.items.reduce((s, item) => s + (item.amount ?? 0), 0);
  if (total !== null && items > 0 && items !== total && items !== supply) {
    flag(`품목 금액의 합(${formatWon(items)})이 합계(${formatWon(total)})와 다릅니다.`, 'total_amount');
  }
  if (isCardPayment(f)) {
    const digits = f.card_no.replace(/[^0-9*]/g, '');
    if (digits === '') {
      // Only a number the document prints (the reader marks one it could not read) is asked for.
      if (f.low_confidence.includes('card_no')) {
        flag('카드번호를 못 읽었습니다. 영수증의 카드번호를 확인해 주세요.', 'card_no');
      }
    } else if ((digits.length !== 15 && digits.length !== 16) || !'234569'.includes(digits[0] ?? '')) {
      flag(`카드번호 ${f.card_no} 의 자리 수나 앞자리가 카드번호 꼴이 아닙니다. 잘못 읽었을 수 있습니다.`, 'card_no');
    } else if (!digits.includes('*') && !luhnValid(digits)) {
      flag(`카드번호 ${f.card_no} 의 검증숫자가 맞지 않습니다. 잘못 읽었을 수 있습니다.`, 'card_no');
    }
    const approval = f.card_approval.trim();
    if (approval === '') {
      flag('카드 승인번호를 못 읽었습니다.', 'card_approval');
    } else if (!/^\d{6,10}$/.test(approval)) {
      flag(`승인번호 ${approval} 는 보통 숫자 6~10자리입니다. 잘못 읽었을 수 있습니다.`, 'card_approval');
    }
    if (f.card_company === '') flag('카드사를 못 읽었습니다.', 'card_company');
    if (!installmentOk(f.installment)) {
      flag(`할부 '${f.installment.trim()}' 가 이상합니다 (일시불 또는 2~36개월).`, 'installment');
    }
  }
  if (f.low_confidence.length > 0) {
    const names = f.low_confidence.map((k) => FIELD_LABELS[k] ?? k).join(', ');
    warnings.push(`흐리게 읽힌 칸: ${names} — 원본과 비교하세요.`);
  }
  return { warnings, suspects };
}
