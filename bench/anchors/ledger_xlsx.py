"""Peer of ledger_export_bench: python3-xlsxwriter writing the same ledger workbook (cells, six
styles, sheets, widths, frozen rows, autofilter, links), then python3-openpyxl reading its "문서"
and "품목" sheets back. Prints "write_ms X" and "read_ms Y", medians of the given rounds."""
import json
import statistics
import sys
import time

import openpyxl
import xlsxwriter

DOC_HEADERS = ["ID", "문서종류", "거래처", "사업자번호", "날짜", "공급가액", "부가세", "합계", "결제수단", "검증", "메모",
               "원본파일", "등록일", "수정일", "구분", "승인번호", "공급받는자", "출처", "증빙", "카드사", "카드번호",
               "카드승인번호", "할부", "확인 필요"]
DOC_WIDTHS = [6, 12, 26, 16, 12, 14, 12, 14, 10, 6, 28, 28, 19, 19, 8, 26, 22, 14, 8, 12, 22, 14, 8, 48]


def write(records, path):
    wb = xlsxwriter.Workbook(path)
    header = wb.add_format({"bold": True, "font_color": "#FFFFFF", "bg_color": "#4F46E5", "align": "center"})
    amount = wb.add_format({"num_format": "#,##0"})
    doubt = wb.add_format({"bg_color": "#FFF2A8"})
    doubt_amount = wb.add_format({"num_format": "#,##0", "bg_color": "#FFF2A8"})
    note = wb.add_format({"font_color": "#B45309", "text_wrap": True})
    label = wb.add_format({"bold": True})
    ws = wb.add_worksheet("문서")
    for c, h in enumerate(DOC_HEADERS):
        ws.write_string(0, c, h, header)
    for i, r in enumerate(records, start=1):
        d = not r["is_verified"] and r["suspects"]
        ws.write_number(i, 0, r["id"])
        ws.write_string(i, 1, r["doc_type"])
        ws.write_string(i, 2, r["vendor"], doubt if d else None)
        ws.write_string(i, 3, r["biz_no"])
        ws.write_string(i, 4, r["doc_date"])
        for c, k in ((5, "supply_amount"), (6, "vat_amount"), (7, "total_amount")):
            ws.write_number(i, c, r[k], doubt_amount if d else amount)
        ws.write_string(i, 8, r["payment_method"])
        ws.write_string(i, 9, "Y" if r["is_verified"] else "N")
        ws.write_string(i, 10, r["memo"])
        ws.write_string(i, 11, r["file_name"])
        ws.write_string(i, 12, r["created_at"])
        ws.write_string(i, 13, r["updated_at"])
        ws.write_string(i, 17, "사진")
        ws.write_url(i, 18, r["link"], string="열기")
        if d:
            ws.write_string(i, 23, "합계가 맞지 않습니다", note)
    for c, w in enumerate(DOC_WIDTHS):
        ws.set_column(c, c, w)
    ws.freeze_panes(1, 0)
    ws.autofilter(0, 0, len(records), 23)
    items = wb.add_worksheet("품목")
    for c, h in enumerate(["문서ID", "품목", "수량", "단가", "금액"]):
        items.write_string(0, c, h, header)
    row = 1
    for r in records:
        for it in r["items"]:
            items.write_number(row, 0, r["id"])
            items.write_string(row, 1, it["name"])
            items.write_number(row, 2, it["quantity"])
            items.write_number(row, 3, it["unit_price"], amount)
            items.write_number(row, 4, it["amount"], amount)
            row += 1
    for c, w in enumerate([8, 34, 8, 14, 14]):
        items.set_column(c, c, w)
    items.freeze_panes(1, 0)
    summary = wb.add_worksheet("요약")
    for r, text in enumerate(["전체 문서", "검증 완료", "확인 필요 (노란 칸)", "확인할 것 없음 (미검증)"]):
        summary.write_string(r, 0, text, label)
        summary.write_string(r, 1, "0건")
    guide = wb.add_worksheet("안내")
    guide.set_column(0, 0, 90)
    for r in range(6):
        guide.write_string(r, 0, "안내 문장")
    wb.close()


def read(path):
    wb = openpyxl.load_workbook(path, read_only=True, data_only=True)
    n = 0
    for name in ("문서", "품목"):
        for row in wb[name].iter_rows(values_only=True):
            n += len(row)
    wb.close()
    return n


def main():
    records = json.load(open(sys.argv[1], encoding="utf-8"))
    out, theirs_of_ours, rounds = sys.argv[2], sys.argv[3], int(sys.argv[4])
    writes, reads = [], []
    for _ in range(rounds):
        t0 = time.perf_counter()
        write(records, out)
        writes.append((time.perf_counter() - t0) * 1000)
        t0 = time.perf_counter()
        read(theirs_of_ours)
        reads.append((time.perf_counter() - t0) * 1000)
    print(f"write_ms {statistics.median(writes):.2f}")
    print(f"read_ms {statistics.median(reads):.2f}")


main()
