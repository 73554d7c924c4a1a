#!/usr/bin/python3
"""The Python peer of bench/sheet_bench, on Debian's openpyxl, xlrd and xlwt.

  sheet_anchor.py read-xlsx FILE   openpyxl in read-only mode, values only, every cell touched
  sheet_anchor.py read-xls FILE    xlrd, every cell value touched
  sheet_anchor.py write-xls FILE ROWS COLS [plain]
                                   the benchmark's XLS: numbers, texts and dates (no dates: plain)

A read prints "cells seconds peak_kib": the time of opening and reading (the interpreter's start
is not counted) and the process's peak resident size.
"""
import datetime
import sys
import time


def peak_kib():
    # VmHWM, the process's own high-water mark: ru_maxrss carries the spawning parent's through exec.
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def read_xlsx(path):
    import openpyxl
    start = time.perf_counter()
    book = openpyxl.load_workbook(path, read_only=True, data_only=True)
    cells = 0
    for row in book.worksheets[0].iter_rows(values_only=True):
        for value in row:
            if value is not None:
                cells += 1
    book.close()
    return cells, time.perf_counter() - start


def read_xls(path):
    import xlrd
    start = time.perf_counter()
    book = xlrd.open_workbook(path)
    sheet = book.sheet_by_index(0)
    cells = 0
    for r in range(sheet.nrows):
        for value in sheet.row_values(r):
            if value != "":
                cells += 1
    return cells, time.perf_counter() - start


def write_xls(path, rows, cols, dates=True):
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("목록")
    date_style = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    first = datetime.date(2024, 1, 1)
    for r in range(rows):
        for c in range(cols):
            kind = c % 3 if dates else c % 2
            if kind == 0:
                sheet.write(r, c, r * 10 + c + 0.5)
            elif kind == 1:
                sheet.write(r, c, f"거래처 {(r * 7 + c) % 1000}")
            else:
                sheet.write(r, c, first + datetime.timedelta(days=(r + c) % 3000), date_style)
    book.save(path)


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "write-xls":
        write_xls(path, int(sys.argv[3]), int(sys.argv[4]), dates=sys.argv[5:] != ["plain"])
        return
    cells, seconds = (read_xlsx if mode == "read-xlsx" else read_xls)(path)
    print(cells, f"{seconds:.6f}", peak_kib())


if __name__ == "__main__":
    main()
