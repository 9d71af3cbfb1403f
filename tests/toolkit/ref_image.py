"""Independent references for the toolkit tests (numpy / OpenCV).

usage: ref_image.py <op> <in.raw> <out.raw> <args...>
       ref_image.py batch <jobs.txt>        one job (op in out args...) per line
  erode|dilate <w> <h> <iterations>      3x3 square, replicated border
  gauss3 <w> <h>                         3x3 binomial, replicated border
  resize_nn <w> <h> <ch> <dw> <dh>       cv2.INTER_NEAREST (integer shrink factors)
  dilate255|erode255 <w> <h>             0/255 morphology on 8 neighbours (scipy)
"""
import sys

try:
    import numpy as np
    import cv2
except ImportError:
    sys.exit(77)


def job(op, src, dst, a):
    raw = np.fromfile(src, dtype=np.uint8)
    out = compute(op, raw, a)
    np.ascontiguousarray(out).tofile(dst)


def compute(op, raw, a):
    if op in ("erode", "dilate"):
        w, h, it = a
        img = raw.reshape(h, w)
        k = np.ones((3, 3), np.uint8)
        f = cv2.erode if op == "erode" else cv2.dilate
        out = f(img, k, iterations=it, borderType=cv2.BORDER_REPLICATE)
    elif op == "gauss3":
        w, h = a
        img = raw.reshape(h, w).astype(np.int32)
        p = np.pad(img, 1, mode="edge")
        k = np.array([[1, 2, 1], [2, 4, 2], [1, 2, 1]])
        acc = np.zeros_like(img)
        for dy in range(3):
            for dx in range(3):
                acc += k[dy, dx] * p[dy:dy + h, dx:dx + w]
        out = ((acc + 8) >> 4).astype(np.uint8)
        cvout = cv2.GaussianBlur(raw.reshape(h, w), (3, 3), 0, borderType=cv2.BORDER_REPLICATE)
        if not np.array_equal(out, cvout):
            sys.exit(3)
    elif op == "resize_nn":
        w, h, ch, dw, dh = a
        img = raw.reshape(h, w, ch) if ch > 1 else raw.reshape(h, w)
        out = cv2.resize(img, (dw, dh), interpolation=cv2.INTER_NEAREST)
    elif op in ("dilate255", "erode255"):
        w, h = a
        img = raw.reshape(h, w) == 255
        try:
            from scipy import ndimage
        except ImportError:
            sys.exit(77)
        st = np.ones((3, 3), bool)
        if op == "dilate255":
            res = ndimage.binary_dilation(img, structure=st)
        else:
            res = ndimage.binary_erosion(img, structure=st, border_value=1)
        out = np.where(res, 255, 0).astype(np.uint8)
    else:
        sys.exit(2)
    return out


if sys.argv[1] == "batch":
    with open(sys.argv[2]) as f:
        for line in f:
            parts = line.split()
            if parts:
                job(parts[0], parts[1], parts[2], [int(v) for v in parts[3:]])
else:
    job(sys.argv[1], sys.argv[2], sys.argv[3], [int(v) for v in sys.argv[4:]])
