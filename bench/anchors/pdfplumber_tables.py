"""Times pdfplumber's extract_tables() over every page of a PDF: one warm-up pass, then ROUNDS
timed passes, each opening the file and extracting every page's tables. Prints one JSON object:
{"seconds" (mean per pass), "pages" (per page, the rows of its first table, [] when none; empty
cells as "")}.
Usage: pdfplumber_tables.py PDF ROUNDS"""
import json
import sys
import time

import pdfplumber


def extract(path):
    pages = []
    with pdfplumber.open(path) as pdf:
        for page in pdf.pages:
            tables = page.extract_tables()
            first = tables[0] if tables else []
            pages.append([[cell if cell is not None else "" for cell in row] for row in first])
    return pages


def main():
    path, rounds = sys.argv[1], int(sys.argv[2])
    pages = extract(path)
    start = time.perf_counter()
    for _ in range(rounds):
        pages = extract(path)
    elapsed = (time.perf_counter() - start) / rounds
    print(json.dumps({"seconds": elapsed, "pages": pages}))


if __name__ == "__main__":
    main()
