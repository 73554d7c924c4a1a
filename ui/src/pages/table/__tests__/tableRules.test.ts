import { describe, expect, it } from 'vitest';
import {
  columnLetter,
  columnWidths,
  defaultWorkbookName,
  displayWidth,
  isTableFile,
  removeColumn,
  setCell,
  type FileItem,
} from '../tableRules';
import { folderOf } from '../../../lib/paths';

const item = (path: string, pages: number, state: FileItem['state'] = 'ready'): FileItem => ({
  path,
  state,
  doc:
    state === 'ready'
      ? { path, name: path, pages: Array.from({ length: pages }, () => ({ rows: [], source: 'ocr', image: path })) }
      : null,
  error: null,
  edited: false,
  scan: 1,
});

describe('table rules', () => {
  it.each([
    ['no table rows: every column 4 + 3', [['제목만 있는 줄']], [7]],
    ['at least 4 before the 3 added', [['abcdef', '합계']], [9, 7]],
    ['Hangul counts 1.9', [['가나다', '-']], [3 * 1.9 + 3, 7]],
    [
      'widest cell of rows with two non-blank cells',
      [['아주 긴 제목이 들어간 한 칸'], ['a', 'b'], ['abcdefgh', 'c'], ['z'.repeat(20), ' ']],
      [11, 7],
    ],
    ['capped at 28', [['x'.repeat(40), 'y']], [31, 7]],
    ['a short row leaves its missing cells out', [['a', 'b', 'c'], ['abcdefghij', 'k']], [13, 7, 7]],
  ])('widths: %s', (_, rows, expected) => {
    expect(columnWidths(rows, Math.max(...rows.map((r) => r.length)))).toStrictEqual(expected);
  });

  it('counts non-ASCII UTF-16 units as 1.9', () => {
    expect(displayWidth('합계')).toBeCloseTo(3.8);
    expect(displayWidth('a😀')).toBeCloseTo(1 + 2 * 1.9);
  });

  it('letters columns A to Z and again', () => {
    expect([0, 25, 26, 27].map(columnLetter)).toStrictEqual(['A', 'Z', 'A', 'B']);
  });

  it('takes pictures and PDFs in any letter case', () => {
    const paths = ['a.PNG', 'b.jpeg', 'c.Tif', 'd.tiff', 'e.pdf', 'f.webp', 'g.bmp', 'h.docx', 'i.gif', 'pdf'];
    expect(paths.filter(isTableFile)).toStrictEqual(['a.PNG', 'b.jpeg', 'c.Tif', 'd.tiff', 'e.pdf', 'f.webp', 'g.bmp']);
  });

  it('pads the edited row to the page width and removes a column from every row', () => {
    const rows = [['a', 'b', 'c'], ['d']];
    const edited = setCell(rows, 1, 2, 'x');
    expect(edited).toStrictEqual([['a', 'b', 'c'], ['d', '', 'x']]);
    expect(edited[0]).toBe(rows[0]);
    expect(removeColumn(edited, 2)).toStrictEqual([['a', 'b'], ['d', '']]);
  });

  it('names the workbook after the first scanned file, and opens the folder of either separator', () => {
    expect(defaultWorkbookName([item('/d/실패.png', 0, 'error'), item('/d/명단.v2.pdf', 2)])).toBe('명단.v2_표.xlsx');
    expect(defaultWorkbookName([item('/d/a.png', 0, 'scanning')])).toBeNull();
    expect(folderOf('C:\\s\\a.xlsx')).toBe('C:\\s');
    expect(folderOf('/s/a.xlsx')).toBe('/s');
  });
});
