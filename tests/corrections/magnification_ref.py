#!/usr/bin/python3
# cv2.remap of a gray scan through float32 maps (bilinear, border 255).
# usage: magnification_ref.py scan.raw mapx.raw mapy.raw width height out.raw
import sys

try:
    import numpy as np
    import cv2
except ImportError:
    sys.exit(77)

scan, mx, my, w, h, out = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
img = np.fromfile(scan, np.uint8).reshape(h, w)
mapx = np.fromfile(mx, np.float32).reshape(h, w)
mapy = np.fromfile(my, np.float32).reshape(h, w)
res = cv2.remap(img, mapx, mapy, cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT, borderValue=255)
res.tofile(out)
