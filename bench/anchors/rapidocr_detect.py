"""Times RapidOCR's text detector (rapidocr-onnxruntime, its own default settings but an ONNX Runtime
pool as large as the cores this process may use, ort_pool.py) pointed at our detector file, on each
page given: one warm-up call, then ROUNDS timed calls per page. Pages are decoded before timing.
Prints one line per page: "<file> <mean seconds> <boxes>".
Usage: rapidocr_detect.py DET_MODEL ROUNDS PAGE..."""
import os
import sys
import time

import ort_pool  # noqa: F401  (before the detector builds its session)
import cv2
import yaml
import rapidocr_onnxruntime
from rapidocr_onnxruntime.ch_ppocr_det import TextDetector


def main():
    det_model, rounds, pages = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    with open(os.path.join(os.path.dirname(rapidocr_onnxruntime.__file__), "config.yaml"), encoding="utf-8") as f:
        config = yaml.safe_load(f)["Det"]
    config["model_path"] = det_model
    detect = TextDetector(config)
    for page in pages:
        img = cv2.imread(page)
        boxes, _ = detect(img)
        start = time.perf_counter()
        for _ in range(rounds):
            boxes, _ = detect(img)
        elapsed = (time.perf_counter() - start) / rounds
        print(f"{os.path.basename(page)} {elapsed:.6f} {0 if boxes is None else len(boxes)}", flush=True)


if __name__ == "__main__":
    main()
