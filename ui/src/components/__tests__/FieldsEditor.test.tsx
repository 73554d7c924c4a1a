import { fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { emptyFields, emptyLineItem, type ExtractedFields } from '../../lib/fields/fields';
import { FieldsEditor } from '../FieldsEditor';

// The editor under its owner, who keeps every reported change; `seen` is the last one.
function renderEditor(start: Partial<ExtractedFields>) {
  const seen: { fields: ExtractedFields } = { fields: { ...emptyFields(), ...start } as ExtractedFields };
  function Owner() {
    const [fields, setFields] = useState(seen.fields);
    return (
      <FieldsEditor
        fields={fields}
        onChange={(f) => {
          seen.fields = f;
          setFields(f);
        }}
      />
    );
  }
  render(<Owner />);
  return seen;
}

const receipt: Partial<ExtractedFields> = {
  doc_type: '영수증',
  vendor: '가게',
  doc_date: '2026-12-01',
  supply_amount: 10000,
  vat_amount: 1000,
  total_amount: 11000,
};

describe('fields editor', () => {
  it('keeps only the digits of an amount and makes a cleared one null', () => {
    const seen = renderEditor(receipt);
    const total = screen.getByRole('textbox', { name: '합계' });
    expect(total).toHaveValue('11,000');
    fireEvent.change(total, { target: { value: '1,234원' } });
    expect(seen.fields.total_amount).toBe(1234);
    expect(total).toHaveValue('1,234');
    fireEvent.change(total, { target: { value: '' } });
    expect(seen.fields.total_amount).toBeNull();
    expect(screen.getByText('합계 금액이 비어 있습니다.')).toBeInTheDocument();
  });

  it('outlines suspects and takes an edited key off the uncertain list', () => {
    const seen = renderEditor({ ...receipt, low_confidence: ['vendor', 'doc_date'] });
    expect(screen.getByRole('textbox', { name: '거래처' })).toHaveAttribute('data-state', 'suspect');
    expect(screen.getByText('흐리게 읽힌 칸: 거래처, 날짜 — 원본과 비교하세요.')).toBeInTheDocument();
    fireEvent.change(screen.getByRole('textbox', { name: '거래처' }), { target: { value: '가게2' } });
    expect(seen.fields.low_confidence).toStrictEqual(['doc_date']);
    expect(screen.getByRole('textbox', { name: '거래처' })).not.toHaveAttribute('data-state');
  });

  it('outlines doubtful item lines until one is edited', () => {
    const item = { ...emptyLineItem(), name: '김밥', amount: 3000 };
    const seen = renderEditor({ ...receipt, items: [item], low_confidence: ['items'] });
    const list = screen.getByRole('group', { name: '품목 1' }).parentElement;
    expect(list).toHaveAttribute('data-state', 'suspect');
    expect(screen.getByText('흐리게 읽힌 칸: 품목 — 원본과 비교하세요.')).toBeInTheDocument();
    fireEvent.change(within(screen.getByRole('group', { name: '품목 1' })).getByPlaceholderText('품목명'), {
      target: { value: '라면' },
    });
    expect(seen.fields.low_confidence).toStrictEqual([]);
    expect(list).not.toHaveAttribute('data-state');
  });

  it('shows the card row for a card payment, and the record\'s own kinds among the choices', () => {
    renderEditor({ ...receipt, doc_type: '계산서', payment_method: '상품권' });
    expect(screen.queryByRole('textbox', { name: '카드사' })).toBeNull();
    const kinds = within(screen.getByRole('combobox', { name: '문서 종류' })).getAllByRole('option');
    expect(kinds.map((o) => o.textContent)).toStrictEqual(['영수증', '세금계산서', '견적서', '거래명세서', '명함', '기타', '계산서']);
    const pay = screen.getByRole('combobox', { name: '결제' });
    expect(within(pay).getAllByRole('option').map((o) => o.textContent)).toStrictEqual(['-', '카드', '현금', '계좌이체', '상품권']);
    fireEvent.change(pay, { target: { value: '카드' } });
    expect(screen.getByRole('textbox', { name: '카드번호' })).toHaveAttribute('placeholder', '9410-12**-****-3456');
    // A card payment whose slip prints no number is not asked for one.
    expect(screen.queryByText('카드번호를 못 읽었습니다. 영수증의 카드번호를 확인해 주세요.')).toBeNull();
  });

  it('asks for the card number the reader marked as printed but unreadable', () => {
    renderEditor({ ...receipt, payment_method: '카드', low_confidence: ['card_no'] });
    expect(screen.getByText('카드번호를 못 읽었습니다. 영수증의 카드번호를 확인해 주세요.')).toBeInTheDocument();
  });

  it('adds, edits and removes item lines and sums their amounts', () => {
    const seen = renderEditor({ ...receipt, items: [1, 2, 3, 4].map(() => ({ ...emptyLineItem(), amount: 1000 })) });
    expect(screen.getAllByText('품목 4줄')).toHaveLength(2);  // the label and the footer
    fireEvent.click(screen.getByRole('button', { name: '줄 추가' }));
    expect(screen.getByText('품목 5줄 · 목록 안에서 스크롤')).toBeInTheDocument();
    const fifth = screen.getByRole('group', { name: '품목 5' });
    fireEvent.change(within(fifth).getByRole('textbox', { name: '수량' }), { target: { value: '1.5' } });
    expect(within(fifth).getByRole('textbox', { name: '수량' })).toHaveValue('1.5');
    fireEvent.change(within(fifth).getByRole('textbox', { name: '금액' }), { target: { value: '2,500' } });
    expect(seen.fields.items[4]).toStrictEqual({ name: '', quantity: 1.5, unit_price: null, amount: 2500 });
    expect(screen.getByText('품목 금액 합 6,500원')).toBeInTheDocument();
    fireEvent.click(within(screen.getByRole('group', { name: '품목 1' })).getByRole('button', { name: '줄 삭제' }));
    expect(seen.fields.items).toHaveLength(4);
    expect(screen.getByText('품목 금액 합 5,500원')).toBeInTheDocument();
  });

  it('edits a business card, and its company is the vendor too', () => {
    const seen = renderEditor({ doc_type: '명함' });
    expect(screen.getByText('이름이 비어 있습니다.')).toBeInTheDocument();
    fireEvent.change(screen.getByRole('textbox', { name: '회사' }), { target: { value: '가나상사' } });
    expect(seen.fields.card?.company).toBe('가나상사');
    expect(seen.fields.vendor).toBe('가나상사');
    const labels = screen.getAllByRole('textbox').map((i) => i.getAttribute('aria-label'));
    expect(labels).toStrictEqual(['이름', '회사', '부서', '직함', '휴대폰', '전화', '팩스', '이메일', '홈페이지', '주소']);
  });
});
