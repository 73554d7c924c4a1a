import { Plus, Trash2 } from 'lucide-react';
import type { ReactNode } from 'react';
import { checkFields } from '../lib/fields/checkFields';
import {
  DOC_TYPES,
  PAY_METHODS,
  emptyLineItem,
  formatWon,
  isCardPayment,
  withEdit,
  type ExtractedFields,
  type LineItem,
} from '../lib/fields/fields';
import { BusinessCardEditor } from './BusinessCardEditor';
import { Button } from './Button';
import { NumberInput } from './NumberInput';
import { Select } from './Select';
import { classNames } from './classNames';
import { FieldWarnings, inputProps, withOwn } from './fieldParts';

export interface FieldsEditorProps {
  fields: ExtractedFields;
  onChange: (fields: ExtractedFields) => void;
}

function Field({ label, children, wide }: { label: string; children: ReactNode; wide?: boolean }) {
  return (
    <div className={classNames('flex min-w-0 flex-col gap-1', wide && 'col-span-2')}>
      <span className="text-xs text-slate-400">{label}</span>
      {children}
    </div>
  );
}

// One record's document fields, edited in place; a business card gets the card editor.
export function FieldsEditor({ fields, onChange }: FieldsEditorProps) {
  if (fields.doc_type === '명함') return <BusinessCardEditor fields={fields} onChange={onChange} />;
  const check = checkFields(fields);
  const suspect = (key: string) => check.suspects.has(key);
  const edit = <K extends keyof ExtractedFields>(key: K, value: ExtractedFields[K]) => onChange(withEdit(fields, key, value));
  const text = (key: keyof ExtractedFields & string, label: string, placeholder?: string) => (
    <Field label={label}>
      <input
        aria-label={label}
        {...inputProps(suspect(key))}
        placeholder={placeholder}
        value={String(fields[key] ?? '')}
        onChange={(e) => edit(key, e.target.value)}
      />
    </Field>
  );
  const amount = (key: 'supply_amount' | 'vat_amount' | 'total_amount', label: string) => (
    <Field label={label}>
      <NumberInput label={label} value={fields[key]} suspect={suspect(key)} onChange={(v) => edit(key, v)} />
    </Field>
  );
  const setItem = (index: number, item: LineItem) => edit('items', fields.items.map((it, i) => (i === index ? item : it)));
  const itemSum = fields.items.reduce((s, it) => s + (it.amount ?? 0), 0);
  const lines = fields.items.length;

  return (
    <div className="space-y-3 text-sm">
      <div className="grid grid-cols-2 gap-2">
        <Field label="문서 종류">
          <Select label="문서 종류" value={fields.doc_type} choices={withOwn(DOC_TYPES, fields.doc_type)} onChange={(v) => edit('doc_type', v)} />
        </Field>
        <Field label="날짜">
          <input
            type="date"
            aria-label="날짜"
            {...inputProps(suspect('doc_date'))}
            value={fields.doc_date}
            onChange={(e) => edit('doc_date', e.target.value)}
          />
        </Field>
        {text('vendor', '거래처', '상호')}
        {text('biz_no', '사업자번호', '000-00-00000')}
        {amount('supply_amount', '공급가액')}
        {amount('vat_amount', '부가세')}
        {amount('total_amount', '합계')}
        <Field label="결제">
          <Select
            label="결제"
            value={fields.payment_method}
            choices={withOwn(PAY_METHODS, fields.payment_method, '-')}
            onChange={(v) => edit('payment_method', v)}
          />
        </Field>
        {isCardPayment(fields) && (
          <>
            {text('card_company', '카드사', '예: 신한카드')}
            {text('card_no', '카드번호', '9410-12**-****-3456')}
            {text('card_approval', '카드 승인번호', '30012345')}
            {text('installment', '할부', '일시불')}
          </>
        )}
      </div>

      <div className="space-y-2">
        <div className="flex items-center justify-between">
          <span className="text-xs text-slate-400">{`품목 ${lines}줄`}</span>
          <Button size="sm" icon={Plus} onClick={() => edit('items', [...fields.items, emptyLineItem()])}>
            줄 추가
          </Button>
        </div>
        {/* Room on the right for an overlay scrollbar, which would otherwise lie over the delete buttons. */}
        <div
          className={classNames('max-h-64 space-y-2 overflow-y-auto pr-3', suspect('items') && 'rounded-lg ring-2 ring-amber-400')}
          data-state={suspect('items') ? 'suspect' : undefined}
        >
          {fields.items.map((item, i) => (
            <div key={i} className="space-y-1 rounded-lg bg-ink-800/40 p-2" aria-label={`품목 ${i + 1}`} role="group">
              <div className="flex items-center gap-2">
                <span className="w-5 text-xs text-slate-500">{i + 1}</span>
                <input
                  aria-label="품목명"
                  placeholder="품목명"
                  className="min-w-0 flex-1 rounded bg-ink-800 px-2 py-1"
                  value={item.name}
                  onChange={(e) => setItem(i, { ...item, name: e.target.value })}
                />
                <button
                  type="button"
                  title="줄 삭제"
                  aria-label="줄 삭제"
                  className="shrink-0 rounded p-1 text-slate-500 hover:text-red-400"
                  onClick={() => edit('items', fields.items.filter((_, j) => j !== i))}
                >
                  <Trash2 size={14} aria-hidden />
                </button>
              </div>
              <div className="grid grid-cols-3 gap-1">
                <NumberInput label="수량" decimals value={item.quantity} onChange={(v) => setItem(i, { ...item, quantity: v })} />
                <NumberInput label="단가" value={item.unit_price} onChange={(v) => setItem(i, { ...item, unit_price: v })} />
                <NumberInput label="금액" value={item.amount} onChange={(v) => setItem(i, { ...item, amount: v })} />
              </div>
            </div>
          ))}
        </div>
        <div className="flex justify-between text-xs text-slate-500">
          <span>{`품목 ${lines}줄${lines > 4 ? ' · 목록 안에서 스크롤' : ''}`}</span>
          <span>{`품목 금액 합 ${formatWon(itemSum)}원`}</span>
        </div>
      </div>
      <FieldWarnings warnings={check.warnings} />
    </div>
  );
}
