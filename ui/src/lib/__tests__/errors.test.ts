import { describe, expect, it } from 'vitest';
import { errorText, needsPdfPassword } from '../errors';
import { CommandError } from '../ipc/invoke';

describe('errorText', () => {
  const cases: { name: string; error: unknown; expected: string }[] = [
    { name: 'command error', error: new CommandError('모델 로드 실패: x'), expected: '모델 로드 실패: x' },
    { name: 'marker removed', error: new CommandError('[PDF_PASSWORD]암호가 틀렸습니다.'), expected: '암호가 틀렸습니다.' },
    { name: 'only the first marker', error: '[PDF_PASSWORD]a[PDF_PASSWORD]b', expected: 'a[PDF_PASSWORD]b' },
    { name: 'plain error', error: new Error('boom'), expected: 'boom' },
    { name: 'text value', error: '폴더가 없습니다: /x', expected: '폴더가 없습니다: /x' },
    { name: 'number value', error: 42, expected: '42' },
    { name: 'null value', error: null, expected: 'null' },
    { name: 'line breaks kept', error: new CommandError('a\nb'), expected: 'a\nb' },
  ];
  it.each(cases)('$name', ({ error, expected }) => {
    expect(errorText(error)).toBe(expected);
  });

  it('tells a password request by the marker in the unconverted error', () => {
    expect(needsPdfPassword(new CommandError('[PDF_PASSWORD]x'))).toBe(true);
    expect(needsPdfPassword(new CommandError('PDF 파일이 손상되었거나 PDF 형식이 아닙니다.'))).toBe(false);
  });
});
