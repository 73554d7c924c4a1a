#!/usr/bin/env python3
"""The peer of bench/pii_scan_bench: the folder check on the files presidio can read (text and
CSV). Walks the folder, reads each file as UTF-8 lines, runs presidio-analyzer's recognisers (the
same set as pii_anchor.py, no language model) on every line, masks with presidio-anonymizer's
"mask" operator, writes one JSON record per file and a CSV report, as the folder check does.
Prints one JSON line: files, bytes read, seconds and megabytes per second.

  pii_scan_anchor.py ROOT OUT"""
import csv
import json
import logging
import os
import sys
import time

from presidio_anonymizer import AnonymizerEngine
from presidio_anonymizer.entities import OperatorConfig

from pii_anchor import recognizers

MASK_ALL = 1000


def main():
    logging.getLogger("tldextract").setLevel(logging.CRITICAL)
    root, out = sys.argv[1], sys.argv[2]
    records = os.path.join(out, "ai-ready")
    os.makedirs(records, exist_ok=True)
    recs = recognizers()
    engine = AnonymizerEngine()
    mask = {"DEFAULT": OperatorConfig("mask", {"masking_char": "*", "chars_to_mask": MASK_ALL, "from_end": False})}

    def scan(text):
        results = []
        for _, entity, rec in recs:
            results.extend(rec.analyze(text, [entity], None))
        return results

    engine.anonymize(text="010-1234-5678", analyzer_results=scan("010-1234-5678"), operators=mask)
    start = time.perf_counter()
    paths = []
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for name in names:
            if name.startswith(".") or name.startswith("~$"):
                continue
            if os.path.splitext(name)[1].lower() in (".txt", ".csv"):
                paths.append(os.path.join(folder, name))
    paths.sort()
    rows = []
    total_bytes = 0
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        total_bytes += len(data)
        lines = data.decode("utf-8", errors="replace").split("\n")
        masked, counts = [], {}
        for line in lines:
            found = scan(line)
            for r in found:
                counts[r.entity_type] = counts.get(r.entity_type, 0) + 1
            masked.append(engine.anonymize(text=line, analyzer_results=found, operators=mask).text if found else line)
        rel = os.path.relpath(path, root)
        kept = [m for m in masked if m.strip()]
        record = {"content": {"text": "\n".join(kept), "units": len(kept)}, "privacy": {"pii_by_kind": counts},
                  "source": {"relative_path": rel}}
        with open(os.path.join(records, rel.replace("/", "_") + ".json"), "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False, indent=2)
        rows.append([rel, sum(counts.values()), len(kept)])
    with open(os.path.join(out, "report.csv"), "w", encoding="utf-8-sig", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["파일", "개인정보 합계", "문단·줄 수"])
        w.writerows(rows)
    seconds = time.perf_counter() - start
    print(json.dumps({"files": len(paths), "bytes": total_bytes, "seconds": seconds,
                      "mb_per_second": total_bytes / 1e6 / seconds}), flush=True)


if __name__ == "__main__":
    main()
