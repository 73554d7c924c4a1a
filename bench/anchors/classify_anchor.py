#!/usr/bin/env python3
"""The classification run of the benchmark, done in Python with onnxruntime and Pillow: decode the
picture, resize its short side to round(max(W, H) * 256 / 224) (bilinear), crop the W x H centre,
normalise with the ImageNet mean and deviation into planes, run, on an ONNX Runtime pool as large as
the cores this process may use (ort_pool.py). One untimed warm-up, then `runs` timed runs per round;
prints the mean milliseconds per run of each round and the top label of the last run, one a line.

  classify_anchor.py MODEL PICTURE WIDTH HEIGHT RUNS ROUNDS"""
import io
import sys
import time

import numpy as np
import onnxruntime as ort
from PIL import Image

import ort_pool  # noqa: F401

MEAN = np.array([0.485, 0.456, 0.406], dtype=np.float32).reshape(3, 1, 1)
STD = np.array([0.229, 0.224, 0.225], dtype=np.float32).reshape(3, 1, 1)


def tensor(data, width, height):
    picture = Image.open(io.BytesIO(data))
    picture.load()
    w, h = picture.size
    target = np.float32(round(np.float32(max(width, height)) * np.float32(256) / np.float32(224)))
    scale = target / np.float32(min(w, h))
    nw, nh = max(width, int(round(w * scale))), max(height, int(round(h * scale)))
    resized = picture.resize((nw, nh), Image.BILINEAR).convert("RGB")
    x, y = (nw - width) // 2, (nh - height) // 2
    crop = np.asarray(resized.crop((x, y, x + width, y + height)), dtype=np.float32)
    planes = (crop.transpose(2, 0, 1) / np.float32(255) - MEAN) / STD
    return planes[np.newaxis].astype(np.float32, copy=False)


def main():
    model, picture, width, height, runs, rounds = sys.argv[1:7]
    width, height, runs, rounds = int(width), int(height), int(runs), int(rounds)
    session = ort.InferenceSession(model, providers=["CPUExecutionProvider"])
    name = session.get_inputs()[0].name
    with open(picture, "rb") as f:
        data = f.read()

    def once():
        return session.run(None, {name: tensor(data, width, height)})

    scores = once()
    for _ in range(rounds):
        start = time.perf_counter_ns()
        for _ in range(runs):
            scores = once()
        print(f"{(time.perf_counter_ns() - start) / 1e6 / runs:.4f}", flush=True)
    print(f"top {int(np.argmax(scores[0]))}", flush=True)


if __name__ == "__main__":
    main()
