#!/usr/bin/env python3
"""The Python peer of export_bench: reads the same argument JSON and writes the same result list as
JSON Lines (json) and as the nine-column CSV (csv). Arguments: argument file, JSONL path, CSV path,
rounds. Prints "jsonl_cpu_ms {median} csv_cpu_ms {median}" (process CPU time, reading included)."""
import csv
import json
import statistics
import sys
import time


def write_jsonl(path, args_text):
    results = json.loads(args_text)["results"]
    with open(path, "w", encoding="utf-8", newline="") as f:
        for r in results:
            f.write(json.dumps(r, ensure_ascii=False, separators=(",", ":")))
            f.write("\n")


def write_csv(path, args_text):
    results = json.loads(args_text)["results"]
    with open(path, "w", encoding="utf-8-sig", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["file_name", "model_id", "result_type", "image_size", "processing_time_ms", "text",
                    "confidence", "detections", "error"])
        for r in results:
            det = r.get("detections")
            w.writerow([r["file_name"], r["model_id"], r["result_type"],
                        f'{r["image_width"]}x{r["image_height"]}', r["processing_time_ms"],
                        r.get("extracted_text") or "", r.get("ocr_confidence"),
                        None if det is None else len(det), r.get("error") or ""])


def timed(fn, *args):
    t0 = time.process_time()
    fn(*args)
    return (time.process_time() - t0) * 1e3


def main():
    args_path, jsonl_path, csv_path, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    with open(args_path, encoding="utf-8") as f:
        args_text = f.read()
    jsonl = [timed(write_jsonl, jsonl_path, args_text) for _ in range(rounds)]
    csvs = [timed(write_csv, csv_path, args_text) for _ in range(rounds)]
    print(f"jsonl_cpu_ms {statistics.median(jsonl):.2f} csv_cpu_ms {statistics.median(csvs):.2f}")


if __name__ == "__main__":
    main()
