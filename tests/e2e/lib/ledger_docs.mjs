// Browser-printed documents for the ledger: receipts, a statement over two pages (42 items, 합계 only
// on its second page), a statement over three pages with its header on each (합계 on the last), a
// PDF of two receipts one per page, a byte-identical copy of a receipt, and
// (with `pictures`) screenshots of the receipts for the OCR path. Chromium prints them, so every PDF
// carries the text layer a browser gives it.
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const won = (n) => n.toLocaleString('ko-KR');
const style = `<style>body{font-family:'Noto Sans CJK KR','Noto Sans KR',sans-serif;font-size:14px;margin:24px;width:420px}
h1{font-size:20px;text-align:center}table{width:100%;border-collapse:collapse}td{padding:2px 4px}td.n{text-align:right}
.pb{page-break-after:always}</style>`;

function receipt({ vendor, biz, date, items, pay = '카드' }) {
  const total = items.reduce((s, [, q, p]) => s + q * p, 0);
  const rows = items.map(([n, q, p]) => `<tr><td>${n}</td><td class=n>${q}</td><td class=n>${won(q * p)}</td></tr>`).join('');
  return {
    total,
    html: `<div><h1>영수증</h1><div>${vendor}</div><div>사업자번호 ${biz}</div><div>${date}</div>
<table><tr><td>품명</td><td class=n>수량</td><td class=n>금액</td></tr>${rows}</table>
<p>합계 <span style="float:right">${won(total)}</span></p><p>결제 ${pay}</p></div>`,
  };
}

export const RECEIPTS = [
  { vendor: '카페 소나무', biz: '214-86-12345', date: '2025-06-01 09:30', items: [['아메리카노', 2, 4500], ['카페라떼', 1, 5000], ['치즈케이크', 1, 6500]] },
  { vendor: '한솔문구', biz: '101-23-45678', date: '2025-06-02 14:10', items: [['A4 용지', 3, 9000], ['볼펜 세트', 2, 3500]] },
  { vendor: '푸른약국', biz: '305-12-98765', date: '2025-06-03 18:45', items: [['감기약', 1, 8000], ['밴드', 2, 2600]] },
  { vendor: '대한철물', biz: '412-81-55555', date: '2025-06-04 11:00', items: [['전동 드릴', 1, 89000], ['나사 세트', 4, 4500], ['장갑', 5, 4000]] },
  { vendor: '김밥천국 역삼점', biz: '220-11-22222', date: '2025-06-05 12:20', items: [['참치김밥', 2, 4000], ['라면', 1, 1900]] },
  { vendor: '오피스마트', biz: '120-45-67890', date: '2025-06-06 10:05', items: [['토너', 1, 54000], ['스테이플러', 2, 7800]] },
  { vendor: '행복베이커리', biz: '133-33-44444', date: '2025-06-07 08:15', items: [['식빵', 2, 3800], ['크루아상', 3, 2900]] },
];

// A statement's item rows, its table head and its amounts (VAT a tenth of the supply).
const itemRow = ([n, q, p]) => `<tr><td>${n}</td><td class=n>${q}</td><td class=n>${won(p)}</td><td class=n>${won(q * p)}</td></tr>`;
const itemHead = '<tr><td>품명</td><td class=n>수량</td><td class=n>단가</td><td class=n>금액</td></tr>';
function amounts(items) {
  const supply = items.reduce((s, [, q, p]) => s + q * p, 0);
  const vat = Math.round(supply / 10);
  return { supply, vat, total: supply + vat };
}

function statement() {
  const items = Array.from({ length: 42 }, (_, i) => [`부품 ${String(i + 1).padStart(2, '0')}`, (i % 4) + 1, 1000 + 250 * i]);
  const { supply, vat, total } = amounts(items);
  const html = `<div class=pb><h1>거래명세서</h1><div>공급자 한빛산업(주)</div><div>사업자번호 617-81-24680</div><div>2025-06-10</div>
<table>${itemHead}${items.slice(0, 21).map(itemRow).join('')}</table></div>
<div><table>${items.slice(21).map(itemRow).join('')}</table>
<p>공급가액 <span style="float:right">${won(supply)}</span></p><p>세액 <span style="float:right">${won(vat)}</span></p>
<p>합계 <span style="float:right">${won(total)}</span></p></div>`;
  return { html, total };
}

// A statement over three pages whose header repeats on every page: pages 1 and 2 end in a 소계
// line, page 3 prints the amounts.
function repeatedStatement() {
  const items = Array.from({ length: 12 }, (_, i) => [`자재 ${String(i + 1).padStart(2, '0')}`, (i % 3) + 1, 2000 + 500 * i]);
  const { supply, vat, total } = amounts(items);
  const header = (n) => `<h1>거래명세서</h1><div>공급자 대성기계(주)</div><div>사업자번호 129-81-12349</div><div>2025-06-12</div><div>${n} / 3 쪽</div>`;
  const part = (n) => items.slice((n - 1) * 4, n * 4);
  const sub = (n) => part(n).reduce((s, [, q, p]) => s + q * p, 0);
  const html = [1, 2, 3]
    .map((n) => {
      const end =
        n < 3
          ? `<p>소계 <span style="float:right">${won(sub(n))}</span></p>`
          : `<p>공급가액 <span style="float:right">${won(supply)}</span></p><p>세액 <span style="float:right">${won(vat)}</span></p>
<p>합계 <span style="float:right">${won(total)}</span></p>`;
      return `<div${n < 3 ? ' class=pb' : ''}>${header(n)}<table>${itemHead}${part(n).map(itemRow).join('')}</table>${end}</div>`;
    })
    .join('\n');
  return { html, total };
}

const page = (body) => `<!doctype html><html lang=ko><head><meta charset=utf-8>${style}</head><body>${body}</body></html>`;

// Writes the set into `dir`; answers the PDFs of the distinct documents (`files`), the copy, the
// pictures and the printed totals of the distinct documents (`printed`, nine of them).
export async function ledgerDocs(browser, dir, { pictures = 0 } = {}) {
  mkdirSync(dir, { recursive: true });
  const context = await browser.newContext({ viewport: { width: 480, height: 640 }, deviceScaleFactor: 2 });
  const tab = await context.newPage();
  const files = [];
  const printed = [];
  const print = async (name, body) => {
    await tab.setContent(page(body));
    const path = join(dir, name);
    writeFileSync(path, await tab.pdf({ width: '120mm', height: '200mm', printBackground: true }));
    files.push(path);
    return path;
  };
  const made = RECEIPTS.map(receipt);
  for (let i = 0; i < 5; i++) {
    await print(`영수증_${i + 1}.pdf`, made[i].html);
    printed.push(made[i].total);
  }
  const s = statement();
  await print('거래명세서_2쪽.pdf', s.html);
  printed.push(s.total);
  const repeated = repeatedStatement();
  await print('거래명세서_3쪽.pdf', repeated.html);
  printed.push(repeated.total);
  await print('영수증_두장.pdf', `<div class=pb>${made[5].html}</div>${made[6].html}`);
  printed.push(made[5].total, made[6].total);
  const copy = join(dir, '영수증_1_사본.pdf');
  copyFileSync(files[0], copy);
  const shots = [];
  for (let i = 0; i < pictures; i++) {
    await tab.setContent(page(made[i % made.length].html));
    const path = join(dir, `사진_${String(i + 1).padStart(2, '0')}.png`);
    writeFileSync(path, await tab.screenshot({ fullPage: true }));
    shots.push(path);
  }
  await context.close();
  return { files, copy, pictures: shots, printed, statementTotal: s.total, repeatedTotal: repeated.total };
}
