"""Times RapidOCR (rapidocr-onnxruntime) reading each page given, pointed at our detector, recogniser
and dictionary files, without its line-orientation classifier (our OCR has none), on as many threads as
this process may use cores (ort_pool.py): encoded bytes in,
one warm-up call, then ROUNDS timed calls per page. Prints one JSON object per page:
{"file", "seconds" (mean wall time per call), "cpu_seconds" (mean CPU time of this process per
call, all its threads), "text" (the lines joined by line feeds)}.
Usage: rapidocr_read.py DET_MODEL REC_MODEL KEYS ROUNDS PAGE..."""
import json
import os
import sys
import time

import ort_pool
from rapidocr_onnxruntime import RapidOCR


def main():
    det, rec, keys, rounds, pages = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5:]
    engine = RapidOCR(det_model_path=det, rec_model_path=rec, rec_keys_path=keys, intra_op_num_threads=ort_pool.cores())
    for page in pages:
        with open(page, "rb") as f:
            content = f.read()
        result, _ = engine(content, use_cls=False)
        start, cpu_start = time.perf_counter(), time.process_time()
        for _ in range(rounds):
            result, _ = engine(content, use_cls=False)
        elapsed = (time.perf_counter() - start) / rounds
        cpu = (time.process_time() - cpu_start) / rounds
        text = "\n".join(line[1] for line in result or [])
        print(json.dumps({"file": os.path.basename(page), "seconds": elapsed, "cpu_seconds": cpu, "text": text}),
              flush=True)


if __name__ == "__main__":
    main()
