#!/usr/bin/env python3
"""Sharpness of one picture with OpenCV, as the peer of our sharpness benchmark.

Usage: sharpness_opencv.py PICTURE ROUNDS
Decodes PICTURE once (not timed), then ROUNDS times: resize to a 1000-pixel long side with
INTER_LINEAR, convert to grey, Laplacian in 64-bit float, variance. Prints one line:
"cpu_ms <median CPU milliseconds per round> score <last score>". One thread, like ours.
"""
import sys
import time

import cv2


def main() -> int:
    path, rounds = sys.argv[1], int(sys.argv[2])
    cv2.setNumThreads(1)
    picture = cv2.imread(path, cv2.IMREAD_COLOR)
    if picture is None:
        print("cannot read", path, file=sys.stderr)
        return 1
    h, w = picture.shape[:2]
    scale = min(1000.0 / max(w, h), 1.0)
    size = (max(int(w * scale), 3), max(int(h * scale), 3))
    times = []
    score = 0.0
    for _ in range(rounds):
        start = time.process_time()
        small = cv2.resize(picture, size, interpolation=cv2.INTER_LINEAR)
        grey = cv2.cvtColor(small, cv2.COLOR_BGR2GRAY)
        score = float(cv2.Laplacian(grey, cv2.CV_64F).var())
        times.append(time.process_time() - start)
    times.sort()
    print(f"cpu_ms {times[len(times) // 2] * 1e3:.3f} score {score:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
