"""RapidOCR's part of a batch: reads each page given once, on one ONNX Runtime thread, pointed at our
detector, recogniser and dictionary files, without its line-orientation classifier. ocr_bench starts
one of these per core, each pinned to its own core, and splits the pages between them. One warm-up
call on the first page comes before the clock starts. Prints one JSON object: {"pages", "start",
"end" (time.monotonic() in seconds, the clock of the caller's wall times), "cpu_seconds" (this
process over the reads)}.
Usage: rapidocr_batch.py DET_MODEL REC_MODEL KEYS PAGE..."""
import json
import sys
import time

from rapidocr_onnxruntime import RapidOCR


def main():
    det, rec, keys, pages = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    engine = RapidOCR(det_model_path=det, rec_model_path=rec, rec_keys_path=keys, intra_op_num_threads=1,
                      inter_op_num_threads=1)
    contents = []
    for page in pages:
        with open(page, "rb") as f:
            contents.append(f.read())
    engine(contents[0], use_cls=False)
    start, cpu_start = time.monotonic(), time.process_time()
    for content in contents:
        engine(content, use_cls=False)
    end, cpu = time.monotonic(), time.process_time() - cpu_start
    print(json.dumps({"pages": len(contents), "start": start, "end": end, "cpu_seconds": cpu}), flush=True)


if __name__ == "__main__":
    main()
