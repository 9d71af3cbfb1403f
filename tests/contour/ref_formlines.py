#!/usr/bin/python3
"""Independent references for the form-lines removal tests (numpy / OpenCV).

usage: ref_formlines.py batch <jobs.txt>   one job "op in out args..." per line
  extent <w> <h> <deg>   in: w*h bytes 0/1 (one straight bar); out: int32, the
                         bar's extent along its angle as the projection rule
                         measures it: the pixels are projected along the
                         perpendicular onto the x axis (x + y tan a), the
                         occupied bins counted and the count divided by cos a
  edgeangle <w> <h>      in: w*h bytes 0/1; out: double, the angle in degrees
                         (-90, 90] of cv2.fitLine through the lowest ink pixel
                         of every column (the bottom edge), leaving out a
                         tenth of the ink's width at each end, where the
                         sides of a turned frame reach lower
Exit 77 when numpy or OpenCV is missing.
"""
import math
import sys

try:
    import numpy as np
    import cv2
except ImportError:
    sys.exit(77)

cv2.setNumThreads(1)  # its pool's threads only add processor time here


def extent(raw, w, h, deg):
    m = raw.reshape(h, w)
    ys, xs = np.nonzero(m)
    a = math.radians(deg)
    xp = np.floor(xs + ys * math.tan(a) + 0.5).astype(np.int64)
    count = len(np.unique(xp))
    return np.array([int(count / math.cos(a) + 0.5)], np.int32)


def edgeangle(raw, w, h):
    m = raw.reshape(h, w)
    xs = np.nonzero(m.any(axis=0))[0]
    x0, x1 = xs.min(), xs.max()
    margin = (x1 - x0) // 10
    pts = []
    for x in range(x0 + margin, x1 - margin + 1):
        col = np.nonzero(m[:, x])[0]
        if len(col):
            pts.append((x, col.max()))
    vx, vy, _, _ = cv2.fitLine(np.array(pts, np.float32), cv2.DIST_L2, 0, 0.01, 0.01).ravel()
    ang = math.degrees(math.atan2(vy, vx))
    while ang <= -90:
        ang += 180
    while ang > 90:
        ang -= 180
    return np.array([ang], np.float64)


def run(op, raw, args):
    if op == "extent":
        return extent(raw, int(args[0]), int(args[1]), float(args[2]))
    if op == "edgeangle":
        return edgeangle(raw, int(args[0]), int(args[1]))
    raise SystemExit("unknown op " + op)


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "batch":
        raise SystemExit(__doc__)
    with open(sys.argv[2]) as jobs:
        for line in jobs:
            parts = line.split()
            if not parts:
                continue
            op, src, dst, args = parts[0], parts[1], parts[2], parts[3:]
            raw = np.fromfile(src, np.uint8)
            run(op, raw, args).tofile(dst)


if __name__ == "__main__":
    main()
