// Documents for the table flows, written here: PDFs whose pages carry a typed table (Helvetica
// text, so the page is read from its own characters) and a picture of a table drawn with bars
// (read by the synthetic OCR models, whose recogniser reads a dark column as "1").

// A PDF of the given pages; each page is a list of rows, each row a list of cell texts placed in
// columns `colWidth` points apart, `lineGap` points between rows, at `size` points.
export function tablePdf(pages, { size = 11, lineGap = 18, colWidth = 130, height = 842 } = {}) {
  const escape = (t) => t.replace(/[\\()]/g, (c) => `\\${c}`);
  const objects = [];
  const pageIds = pages.map((_, i) => 4 + i * 2);
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[2] = `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(' ')}] /Count ${pages.length} >>`;
  objects[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>';
  pages.forEach((rows, i) => {
    const lines = [];
    rows.forEach((row, r) => {
      row.forEach((cell, c) => {
        const x = 50 + c * colWidth;
        const y = height - 50 - r * lineGap;
        lines.push(`BT /F1 ${size} Tf ${x} ${y} Td (${escape(cell)}) Tj ET`);
      });
    });
    const content = lines.join('\n');
    objects[pageIds[i]] =
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 ${height}] /Resources << /Font << /F1 3 0 R >> >> ` +
      `/Contents ${pageIds[i] + 1} 0 R >>`;
    objects[pageIds[i] + 1] = `<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}\nendstream`;
  });
  return pdfFile(objects);
}

// The file of PDF objects numbered from 1 (`objects[0]` is unused), the first the catalog.
export function pdfFile(objects) {
  let out = '%PDF-1.7\n';
  const offsets = [];
  for (let id = 1; id < objects.length; id++) {
    offsets[id] = Buffer.byteLength(out);
    out += `${id} 0 obj\n${objects[id]}\nendobj\n`;
  }
  const start = Buffer.byteLength(out);
  out += `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let id = 1; id < objects.length; id++) out += `${String(offsets[id]).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length} /Root 1 0 R >>\nstartxref\n${start}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

// A white 24-bit BMP with black bars laid out as `rows` × `cols` cells of a table.
export function barTableBmp(rows, cols, { width = 640, height = 360 } = {}) {
  const rowBytes = Math.ceil((width * 3) / 4) * 4;
  const size = 54 + rowBytes * height;
  const b = Buffer.alloc(size, 0xff);
  b.write('BM', 0, 'latin1');
  b.writeUInt32LE(size, 2);
  b.writeUInt32LE(54, 10);
  b.writeUInt32LE(40, 14);
  b.writeInt32LE(width, 18);
  b.writeInt32LE(height, 22); // bottom-up rows: the drawing is symmetric enough not to mind
  b.writeUInt16LE(1, 26);
  b.writeUInt16LE(24, 28);
  b.writeUInt32LE(0, 30);
  b.writeUInt32LE(rowBytes * height, 34);
  const cellW = Math.floor(width / (cols + 1));
  const cellH = Math.floor(height / (rows + 1));
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < cols; c++) {
      const x0 = Math.floor(cellW / 2) + c * cellW;
      const y0 = Math.floor(cellH / 2) + r * cellH;
      for (let y = y0; y < y0 + 20; y++) {
        for (let x = x0; x < x0 + 64; x++) b.fill(0, 54 + y * rowBytes + x * 3, 54 + y * rowBytes + x * 3 + 3);
      }
    }
  }
  return b;
}
