#!/usr/bin/python3
# OpenCV's Otsu threshold of a list of 8-bit samples.
# usage: doctype_ref.py in0.raw out0.txt [in1.raw out1.txt ...]
import sys

try:
    import numpy as np
    import cv2
except ImportError:
    sys.exit(77)

cv2.setNumThreads(1)  # its pool's threads only add processor time here

for i in range(1, len(sys.argv) - 1, 2):
    samples = np.fromfile(sys.argv[i], np.uint8).reshape(1, -1)
    t, _ = cv2.threshold(samples, 0, 255, cv2.THRESH_BINARY + cv2.THRESH_OTSU)
    with open(sys.argv[i + 1], "w") as f:
        f.write("%d\n" % int(t))
