#!/usr/bin/python3
# Independent references for the fixed-point deskew: a text page made and
# turned with OpenCV, the fixed-point bilinear sampling redone in numpy, and
# cv2.warpAffine of the blurred page through the same (truncated) matrix.
# usage: warp_ref.py outdir width height channels theta left top right bottom
# channels: 1, 3 or a list such as 1,3; the files of each get the channel
# count after their name (page1.raw, ref3.raw, ...). The gray page is the
# colour page converted.
import sys
import math

try:
    import numpy as np
    import cv2
except ImportError:
    sys.exit(77)

cv2.setNumThreads(1)  # its pool's threads only add processor time here


def main():
    out = sys.argv[1]
    w, h = int(sys.argv[2]), int(sys.argv[3])
    channels = [int(v) for v in sys.argv[4].split(",")]
    theta = float(sys.argv[5])
    l, t, r, b = (int(v) for v in sys.argv[6:10])
    page = np.full((h, w, 3), 235, np.uint8)
    rng = np.random.default_rng(5)
    y = 60
    while y < h - 40:
        x = 50
        words = []
        for _ in range(8):
            n = int(rng.integers(2, 9))
            words.append("".join(chr(int(c)) for c in rng.integers(97, 123, n)))
        cv2.putText(page, " ".join(words), (x, y), cv2.FONT_HERSHEY_SIMPLEX, 0.6,
                    (int(rng.integers(0, 90)), int(rng.integers(0, 90)), int(rng.integers(0, 90))), 1, cv2.LINE_AA)
        y += 26
    # turn the page the other way so the deskew straightens it
    m = cv2.getRotationMatrix2D((w / 2, h / 2), math.degrees(theta), 1.0)
    colour = cv2.warpAffine(page, m, (w, h), flags=cv2.INTER_LINEAR, borderValue=(20, 20, 20))
    for ch in channels:
        page = cv2.cvtColor(colour, cv2.COLOR_BGR2GRAY) if ch == 1 else colour
        references(out, page, w, h, ch, theta, l, t, r, b)
    return 0


def references(out, page, w, h, ch, theta, l, t, r, b):
    blurred = cv2.GaussianBlur(page, (0, 0), 1.0)
    page.tofile(out + "/page%d.raw" % ch)
    blurred.tofile(out + "/blurred%d.raw" % ch)

    cs = int(math.cos(theta) * 2048)
    sn = int(math.sin(theta) * 2048)
    ys, xs = np.mgrid[t:b, l:r].astype(np.int64)
    X = xs * cs - ys * sn
    Y = xs * sn + ys * cs
    sx = X >> 11
    sy = Y >> 11
    inside = (sx >= 0) & (sy >= 0) & (sx <= w - 2) & (sy <= h - 2)
    fx = X - sx * 2048
    fy = Y - sy * 2048
    sxc = np.clip(sx, 0, w - 2)
    syc = np.clip(sy, 0, h - 2)
    src = page.reshape(h, w, ch).astype(np.int64)
    ref = np.zeros((b - t, r - l, ch), np.uint8)
    for c in range(ch):
        p = src[:, :, c]
        v = ((2048 - fx) * (2048 - fy) * p[syc, sxc] + fx * (2048 - fy) * p[syc, sxc + 1] +
             (2048 - fx) * fy * p[syc + 1, sxc] + fx * fy * p[syc + 1, sxc + 1]) >> 22
        ref[:, :, c] = np.where(inside, v, 7).astype(np.uint8)
    ref.tofile(out + "/ref%d.raw" % ch)

    a, s = cs / 2048.0, sn / 2048.0
    M = np.array([[a, -s, a * l - s * t], [s, a, s * l + a * t]], np.float64)
    warped = cv2.warpAffine(blurred, M, (r - l, b - t), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP,
                            borderMode=cv2.BORDER_CONSTANT, borderValue=(7, 7, 7))
    warped.tofile(out + "/cv%d.raw" % ch)
    inside.astype(np.uint8).tofile(out + "/inside%d.raw" % ch)


sys.exit(main())
