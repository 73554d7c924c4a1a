"""Times RapidOCR (rapidocr-onnxruntime) reading each page given, pointed at our detector, recogniser
and dictionary files, without its line-orientation classifier (our OCR has none): encoded bytes in,
one warm-up call, then ROUNDS timed calls per page. Prints one JSON object per page:
{"file", "seconds" (mean per call), "text" (the lines joined by line feeds)}.
Usage: rapidocr_read.py DET_MODEL REC_MODEL KEYS ROUNDS PAGE..."""
import json
import os
import sys
import time

from rapidocr_onnxruntime import RapidOCR


def pin_threads():
    """ONNX Runtime pins its pool threads to cores of its own choosing; put every thread back on the
    cores this process was given (all of them unless the caller pinned it)."""
    allowed = os.sched_getaffinity(0)
    for tid in os.listdir("/proc/self/task"):
        os.sched_setaffinity(int(tid), allowed)


def main():
    det, rec, keys, rounds, pages = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5:]
    engine = RapidOCR(det_model_path=det, rec_model_path=rec, rec_keys_path=keys)
    pin_threads()
    for page in pages:
        with open(page, "rb") as f:
            content = f.read()
        result, _ = engine(content, use_cls=False)
        start = time.perf_counter()
        for _ in range(rounds):
            result, _ = engine(content, use_cls=False)
        elapsed = (time.perf_counter() - start) / rounds
        text = "\n".join(line[1] for line in result or [])
        print(json.dumps({"file": os.path.basename(page), "seconds": elapsed, "text": text}), flush=True)


if __name__ == "__main__":
    main()
