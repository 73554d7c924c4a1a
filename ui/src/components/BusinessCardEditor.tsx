import { checkFields } from '../lib/fields/checkFields';
import { DOC_TYPES, emptyCard, withEdit, type ExtractedFields } from '../lib/fields/fields';
import { FieldWarnings, inputProps, withOwn } from './fieldParts';
import { Select } from './Select';

type CardKey = 'name' | 'company' | 'dept' | 'title' | 'mobile' | 'phone' | 'fax' | 'email' | 'website' | 'address';

const CARD_INPUTS: [CardKey, string, string][] = [
  ['name', '이름', '홍길동'],
  ['company', '회사', '(주)가나상사'],
  ['dept', '부서', '영업팀'],
  ['title', '직함', '과장'],
  ['mobile', '휴대폰', '010-1234-5678'],
  ['phone', '전화', '02-123-4567'],
  ['fax', '팩스', '02-123-4568'],
  ['email', '이메일', 'name@example.co.kr'],
  ['website', '홈페이지', 'www.example.co.kr'],
  ['address', '주소', '서울시 중구 세종대로 110'],
];

export interface BusinessCardEditorProps {
  fields: ExtractedFields;
  onChange: (fields: ExtractedFields) => void;
}

// A business card's ten contact fields; the company is also the record's vendor.
export function BusinessCardEditor({ fields, onChange }: BusinessCardEditorProps) {
  const card = fields.card ?? emptyCard();
  const check = checkFields(fields);
  const set = (key: CardKey, value: string) => {
    const next = withEdit(fields, 'card', { ...card, [key]: value });
    onChange(key === 'company' ? { ...next, vendor: value } : next);
  };
  return (
    <div className="space-y-3 text-sm">
      <label className="flex flex-col gap-1">
        <span className="text-xs text-slate-400">문서 종류</span>
        <Select
          label="문서 종류"
          value={fields.doc_type}
          choices={withOwn(DOC_TYPES, fields.doc_type)}
          onChange={(v) => onChange(withEdit(fields, 'doc_type', v))}
        />
      </label>
      <div className="grid grid-cols-2 gap-2">
        {CARD_INPUTS.map(([key, label, placeholder]) => (
          <label key={key} className={key === 'address' ? 'col-span-2 flex flex-col gap-1' : 'flex flex-col gap-1'}>
            <span className="text-xs text-slate-400">{label}</span>
            <input
              aria-label={label}
              placeholder={placeholder}
              {...inputProps(false)}
              value={card[key]}
              onChange={(e) => set(key, e.target.value)}
            />
          </label>
        ))}
      </div>
      <FieldWarnings warnings={check.warnings} />
    </div>
  );
}
