"""Peer of bench/ready_bench: MarkItDown converts every PDF, XLSX and text file of a folder to
Markdown, one after another. Prints "<documents> <seconds>"."""
import pathlib
import sys
import time

from markitdown import MarkItDown


def main() -> None:
    folder = pathlib.Path(sys.argv[1])
    files = sorted(p for p in folder.rglob("*") if p.suffix.lower() in {".pdf", ".xlsx", ".txt"})
    converter = MarkItDown()
    start = time.perf_counter()
    for path in files:
        converter.convert(str(path)).text_content
    print(len(files), time.perf_counter() - start)


if __name__ == "__main__":
    main()
