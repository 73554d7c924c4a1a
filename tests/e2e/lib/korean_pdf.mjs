// One-page PDFs whose lines are Korean text set in a predefined Korean font (Adobe-Korea1 through
// UniKS-UCS2-H), so the page is read from its own characters.
import { pdfFile } from './table_docs.mjs';

// `lines`: [x, y, text] in points from the page's bottom-left corner.
export const koreanPdf = (lines, options) => koreanPdfPages([lines], options);

// One page per list of lines, all set in the same font.
export function koreanPdfPages(pages, { size = 14, width = 595, height = 842 } = {}) {
  const hex = (t) => Buffer.from(t, 'utf16le').swap16().toString('hex');
  // Objects: 1 catalog, 2 pages, 3 font, then each page and its content.
  const pageId = (i) => 4 + 2 * i;
  const objects = [
    null,
    '<< /Type /Catalog /Pages 2 0 R >>',
    `<< /Type /Pages /Kids [${pages.map((_, i) => `${pageId(i)} 0 R`).join(' ')}] /Count ${pages.length} >>`,
    '<< /Type /Font /Subtype /Type0 /BaseFont /HYGoThic-Medium /Encoding /UniKS-UCS2-H ' +
      '/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HYGoThic-Medium ' +
      '/CIDSystemInfo << /Registry (Adobe) /Ordering (Korea1) /Supplement 1 >> ' +
      '/FontDescriptor << /Type /FontDescriptor /FontName /HYGoThic-Medium /Flags 6 ' +
      '/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >> /DW 1000 >>] >>',
  ];
  for (const [i, lines] of pages.entries()) {
    const content = lines.map(([x, y, t]) => `BT /F1 ${size} Tf ${x} ${y} Td <${hex(t)}> Tj ET`).join('\n');
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Resources << /Font << /F1 3 0 R >> >> /Contents ${pageId(i) + 1} 0 R >>`,
      `<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}\nendstream`,
    );
  }
  return pdfFile(objects);
}
