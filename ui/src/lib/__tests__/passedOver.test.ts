import { describe, expect, it } from 'vitest';
import { sortGiven } from '../passedOver';

const texts = { none: '사진을 넣어 주세요', reads: '사진만 읽어요' };
const isPicture = (p: string) => /\.png$/i.test(p);

describe('paths a page passes over', () => {
  it.each([
    { name: 'takes all: no notice', given: ['/a/1.png', '/a/2.PNG'], taken: ['/a/1.png', '/a/2.PNG'], notice: null },
    {
      name: 'takes none: the page\'s own request, naming what it left out',
      given: ['/a/보고서.docx'],
      taken: [],
      notice: { title: '사진을 넣어 주세요', desc: '넣지 않은 파일: 보고서.docx' },
    },
    {
      name: 'takes some: how many it left out, their names and what it reads',
      given: ['/a/보고서.docx', '/a/1.png', 'C:\\b\\메모.txt', '/a/1.png'],
      taken: ['/a/1.png'],
      notice: { title: '2개 파일은 넣지 않았어요', desc: '보고서.docx, 메모.txt — 사진만 읽어요' },
    },
    {
      name: 'names five, then counts the rest',
      given: ['/p.png', ...Array.from({ length: 7 }, (_, i) => `/d/${i + 1}.doc`)],
      taken: ['/p.png'],
      notice: { title: '7개 파일은 넣지 않았어요', desc: '1.doc, 2.doc, 3.doc, 4.doc, 5.doc 외 2개 — 사진만 읽어요' },
    },
  ])('$name', ({ given, taken, notice }) => {
    expect(sortGiven(given, isPicture, texts)).toStrictEqual({ taken, notice });
  });
});
