// One-page PDFs whose lines are Korean text set in a predefined Korean font (Adobe-Korea1 through
// UniKS-UCS2-H), so the page is read from its own characters.
import { pdfFile } from './table_docs.mjs';

// `lines`: [x, y, text] in points from the page's bottom-left corner.
export function koreanPdf(lines, { size = 14, width = 595, height = 842 } = {}) {
  const hex = (t) => Buffer.from(t, 'utf16le').swap16().toString('hex');
  const content = lines.map(([x, y, t]) => `BT /F1 ${size} Tf ${x} ${y} Td <${hex(t)}> Tj ET`).join('\n');
  const objects = [
    null,
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>`,
    '<< /Type /Font /Subtype /Type0 /BaseFont /HYGoThic-Medium /Encoding /UniKS-UCS2-H ' +
      '/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HYGoThic-Medium ' +
      '/CIDSystemInfo << /Registry (Adobe) /Ordering (Korea1) /Supplement 1 >> ' +
      '/FontDescriptor << /Type /FontDescriptor /FontName /HYGoThic-Medium /Flags 6 ' +
      '/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >> /DW 1000 >>] >>',
    `<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}\nendstream`,
  ];
  return pdfFile(objects);
}
