#!/usr/bin/python3
"""Independent references for the contour toolkit tests (numpy / OpenCV).

usage: ref_contour.py batch <jobs.txt>     one job "op in out args..." per line
  contours <w> <h>     in: w*h bytes 0/1; out: int32 outer count, hole count,
                       then the sorted boxes (x0 y0 x1 y1 point-count) of the
                       outer and then the hole contours of cv2.findContours
                       (RETR_CCOMP, CHAIN_APPROX_NONE)
  dft <n> <kind>       in: n doubles (kind 1) or n complex values (kind 2);
                       out: n complex values of cv2.dft scaled by 1/sqrt(n)
  idft <n>             in: n complex values; out: numpy's inverse transform
                       scaled by sqrt(n) (the unitary inverse)
  descriptors          in: int32 x y pairs of a closed contour; out: 128
                       resampled samples then 128 descriptors (doubles)
  scatter              in: int32 x y pairs; out: the mean and the second
                       moments about it (doubles)
  components <w> <h>   in: w*h bytes 0/1; out: the int32 label image of
                       cv2.connectedComponentsWithStats (8-connected), the
                       count of components, then x y w h area of each
  floodfill <w> <h> <x> <y>
                       in: w*h bytes; out: the bytes after cv2.floodFill
                       (8-connected, new value 77) then x y w h of its rect
  sobel <w> <h> <t>    in: w*h bytes; out: 255 where |Sobel x| + |Sobel y|
                       (3 x 3) exceeds t, inside the one-pixel frame
  zhang <w> <h>        in: w*h bytes (0 ink); out: 0 ink after skimage's
                       skeletonize(method="zhang"); exit 77 without skimage
Exit 77 when numpy or OpenCV is missing.
"""
import sys

try:
    import numpy as np
    import cv2
except ImportError:
    sys.exit(77)

cv2.setNumThreads(1)  # its pool's threads only add processor time here


def contours(raw, w, h):
    img = raw.reshape(h, w).astype(np.uint8)
    res = cv2.findContours(img, cv2.RETR_CCOMP, cv2.CHAIN_APPROX_NONE)
    cs, hier = res[-2], res[-1]
    outer, hole = [], []
    for i, c in enumerate(cs):
        x, y, bw, bh = cv2.boundingRect(c)
        box = (x, y, x + bw - 1, y + bh - 1, len(c))
        (outer if hier[0][i][3] < 0 else hole).append(box)
    outer.sort()
    hole.sort()
    vals = [len(outer), len(hole)] + [v for b in outer for v in b] + [v for b in hole for v in b]
    return np.array(vals, np.int32)


def descriptors(pts):
    p = pts.reshape(-1, 2).astype(np.float64)
    c = p.mean(axis=0)
    d = np.hypot(p[:, 0] - c[0], p[:, 1] - c[1])
    S, n = len(d), 128
    pos = np.arange(n) * S / n
    m = np.floor(pos).astype(np.int64)
    f = pos - m
    s = (1 - f) * d[m % S] + f * d[(m + 1) % S]
    s = s * 128.0 / s.max()
    z = np.fft.fft(s) / np.sqrt(n)
    mag = np.abs(z)
    desc = mag / mag[0] * 10000.0
    return np.concatenate([s, desc])


def scatter(pts):
    p = pts.reshape(-1, 2).astype(np.float64)
    c = p.mean(axis=0)
    dx, dy = p[:, 0] - c[0], p[:, 1] - c[1]
    return np.array([c[0], c[1], (dx * dx).sum(), (dx * dy).sum(), (dy * dy).sum()])


def compute(op, raw, a):
    if op == "contours":
        return contours(np.frombuffer(raw, np.uint8), int(a[0]), int(a[1]))
    if op == "dft":
        n, kind = int(a[0]), int(a[1])
        v = np.frombuffer(raw, np.float64)
        if kind == 1:
            src = v[:n].reshape(n, 1).copy()
            out = cv2.dft(src, flags=cv2.DFT_COMPLEX_OUTPUT)
        else:
            src = v[:2 * n].reshape(n, 1, 2).copy()
            out = cv2.dft(src, flags=cv2.DFT_COMPLEX_OUTPUT)
        return (out.reshape(-1) / np.sqrt(n)).astype(np.float64)
    if op == "idft":
        n = int(a[0])
        v = np.frombuffer(raw, np.float64)[:2 * n]
        z = v[0::2] + 1j * v[1::2]
        r = np.fft.ifft(z) * np.sqrt(n)
        return np.stack([r.real, r.imag], axis=1).reshape(-1)
    if op == "descriptors":
        return descriptors(np.frombuffer(raw, np.int32))
    if op == "components":
        w, h = int(a[0]), int(a[1])
        img = np.frombuffer(raw, np.uint8).reshape(h, w).copy()
        n, labels, stats, _ = cv2.connectedComponentsWithStats(img, connectivity=8, ltype=cv2.CV_32S)
        return np.concatenate([labels.astype(np.int32).reshape(-1), np.array([n - 1], np.int32),
                               stats[1:].astype(np.int32).reshape(-1)])
    if op == "floodfill":
        w, h, x, y = (int(v) for v in a[:4])
        img = np.frombuffer(raw, np.uint8).reshape(h, w).copy()
        mask = np.zeros((h + 2, w + 2), np.uint8)
        _, img, mask, rect = cv2.floodFill(img, mask, (x, y), 77, 0, 0, 8)
        return np.concatenate([img.reshape(-1).astype(np.int32), np.array(rect, np.int32)]).astype(np.int32)
    if op == "sobel":
        w, h, t = (int(v) for v in a[:3])
        img = np.frombuffer(raw, np.uint8).reshape(h, w).astype(np.float64)
        gx = cv2.Sobel(img, cv2.CV_64F, 1, 0, ksize=3)
        gy = cv2.Sobel(img, cv2.CV_64F, 0, 1, ksize=3)
        out = np.where(np.abs(gx) + np.abs(gy) > t, 255, 0).astype(np.uint8)
        out[0, :] = 0
        out[-1, :] = 0
        out[:, 0] = 0
        out[:, -1] = 0
        return out
    if op == "zhang":
        try:
            from skimage.morphology import skeletonize
        except ImportError:
            sys.exit(77)
        w, h = int(a[0]), int(a[1])
        img = np.frombuffer(raw, np.uint8).reshape(h, w)
        sk = skeletonize(img == 0, method="zhang")
        return np.where(sk, 0, 255).astype(np.uint8)
    if op == "scatter":
        return scatter(np.frombuffer(raw, np.int32))
    sys.exit(2)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "batch":
        for line in open(sys.argv[2]):
            f = line.split()
            if not f:
                continue
            op, src, dst, args = f[0], f[1], f[2], f[3:]
            raw = open(src, "rb").read()
            np.ascontiguousarray(compute(op, raw, args)).tofile(dst)
        return
    sys.exit(2)


if __name__ == "__main__":
    main()
