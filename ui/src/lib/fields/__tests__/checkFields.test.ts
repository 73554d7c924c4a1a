import { describe, expect, it } from 'vitest';
import table from '../../../../../tests/fixtures/field_checks.json';
import { checkFields } from '../checkFields';
import { emptyFields, formatWon, parseAmountInput, parseQuantityInput, withEdit, type ExtractedFields } from '../fields';

describe('checkFields', () => {
  const now = new Date(table.now);
  it.each(table.rows.map((r) => [r.name, r] as const))('%s', (_, row) => {
    const fields = { ...emptyFields(), ...row.fields } as ExtractedFields;
    const check = checkFields(fields, now);
    expect(check.warnings).toStrictEqual(row.warnings);
    expect([...check.suspects]).toStrictEqual(row.suspects);
  });
});

describe('field inputs', () => {
  it.each([
    ['1,234원', 1234],
    ['12a3', 123],
    ['', null],
    ['원', null],
  ])('an amount typed as %j holds %j', (typed, value) => {
    expect(parseAmountInput(typed)).toBe(value);
  });

  it('keeps the point of a quantity', () => {
    expect(parseQuantityInput('1.5개')).toBe(1.5);
    expect(parseQuantityInput('')).toBeNull();
  });

  it('groups won amounts the Korean way and shows a missing one as "-"', () => {
    expect(formatWon(1234567)).toBe('1,234,567');
    expect(formatWon(null)).toBe('-');
  });

  it('takes an edited key off the uncertain list', () => {
    const fields = { ...emptyFields(), low_confidence: ['vendor', 'doc_date'] };
    expect(withEdit(fields, 'vendor', '가게').low_confidence).toStrictEqual(['doc_date']);
  });
});
