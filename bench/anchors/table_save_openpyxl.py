#!/usr/bin/env python3
"""The Python peer of table_save_bench: openpyxl writing the same workbook from the same sheets
(a JSON file of [{"name", "rows"}]): one worksheet per sheet, the first row bold white on a teal
fill and centred, plain numbers as numbers with the format "#,##0.##", other texts as text, column
widths from the widest text, the top row frozen. Arguments: sheets file, output path, rounds.
Prints "ms {median} cells {n}"."""
import json
import re
import statistics
import sys
import time

from openpyxl import Workbook
from openpyxl.styles import Alignment, Font, PatternFill
from openpyxl.utils import get_column_letter

NUMBER = re.compile(r"^-?[0-9,]*\.?[0-9]*$")


def cell_number(text):
    t = text.strip()
    while t.endswith("원"):
        t = t[:-1]
    t = t.strip()
    if not 1 <= len(t.encode()) <= 18 or not NUMBER.match(t) or not any(c.isdigit() for c in t):
        return None
    digits = [c for c in t if c.isdigit()]
    if len(digits) >= 2 and digits[0] == "0" and not t.startswith("0."):
        return None
    if "," in t and any(len(p) != 3 for p in t.split(".")[0].split(",")[1:]):
        return None
    try:
        return float(t.replace(",", ""))
    except ValueError:
        return None


def width(text):
    return sum(1 if ord(c) < 0x80 else 2 for c in text)


def save(sheets, out):
    book = Workbook()
    book.remove(book.active)
    font = Font(bold=True, color="FFFFFF")
    fill = PatternFill("solid", fgColor="0E7490")
    align = Alignment(horizontal="center")
    cells = 0
    for sheet in sheets:
        ws = book.create_sheet(sheet["name"])
        widths = {}
        for r, row in enumerate(sheet["rows"]):
            for c, text in enumerate(row):
                widths[c] = max(widths.get(c, 0), width(text))
                if r == 0:
                    cell = ws.cell(row=1, column=c + 1, value=text)
                    cell.font, cell.fill, cell.alignment = font, fill, align
                elif (value := cell_number(text)) is not None:
                    ws.cell(row=r + 1, column=c + 1, value=value).number_format = "#,##0.##"
                elif text:
                    ws.cell(row=r + 1, column=c + 1, value=text)
                else:
                    continue
                cells += 1
        for c, w in widths.items():
            ws.column_dimensions[get_column_letter(c + 1)].width = min(50, max(6, w + 2))
        ws.freeze_panes = "A2"
    book.save(out)
    return cells


def main():
    path, out, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(path, encoding="utf-8") as f:
        sheets = json.load(f)
    times, cells = [], 0
    for _ in range(rounds):
        t0 = time.perf_counter()
        cells = save(sheets, out)
        times.append(time.perf_counter() - t0)
    print(f"ms {statistics.median(times) * 1e3:.2f} cells {cells}")


if __name__ == "__main__":
    main()
