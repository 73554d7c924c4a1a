"""Peer of the large-sheet preview in bench/ready_bench: openpyxl (read-only) reads every sheet and
joins each row's cells as the preview's reader does ("[sheet] a | b | c"). Prints
"<rows> <cpu seconds>"."""
import sys
import time

import openpyxl


def main() -> None:
    start = time.process_time()
    workbook = openpyxl.load_workbook(sys.argv[1], read_only=True)
    rows = []
    for sheet in workbook.worksheets:
        for row in sheet.iter_rows(values_only=True):
            cells = [str(c).strip() for c in row if c is not None and str(c).strip()]
            if cells:
                rows.append(f"[{sheet.title}] " + " | ".join(cells))
    print(len(rows), time.process_time() - start)


if __name__ == "__main__":
    main()
