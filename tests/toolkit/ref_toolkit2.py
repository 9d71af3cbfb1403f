"""Independent references for the contour, geometry, mask, labelling,
rotation and big-integer tests of the toolkit (numpy, scipy, OpenCV).

usage: ref_toolkit2.py <op> <in.raw> <out.raw> <args...>
       ref_toolkit2.py batch <jobs.txt>      one job (op in out args...) per line
  contours <w> <h>          cv2.findContours RETR_CCOMP: int32 n_outer, n_hole,
                            then the boxes (xmin, ymin, xmax, ymax) of the outer
                            and of the hole contours, each group sorted
  label <w> <h> <value>     scipy.ndimage.label of (img == value), 8-connected:
                            int32 n, then per component area, xmin, ymin, xmax,
                            ymax in label order
  morph <w> <h> <rx> <ry> <bit> <dilate>
                            scipy binary dilation / erosion of (img & bit) with a
                            (2ry+1) x (2rx+1) rectangle; the edge does not erode;
                            the result as a mask whose bit follows it
  rot90 <w> <h> <ch> <k>    numpy.rot90(img, k) (counter-clockwise turns)
  solve <n>                 numpy.linalg.solve of n x n doubles then n doubles
  polyfit                   numpy.polyfit(x, y, 2) of three (x, y) doubles
  persp                     cv2.getPerspectiveTransform of 4 source and 4
                            target points (16 doubles): 9 doubles
  bigint                    lines "op a b result" in decimal; the output lists
                            the lines whose result differs from Python's
"""
import sys

try:
    import numpy as np
    import cv2
    from scipy import ndimage
except ImportError:
    sys.exit(77)

cv2.setNumThreads(1)  # its pool's threads only add processor time here

MASK225 = (1 << 225) - 1


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def wrap(v):
    """Sign-magnitude value with the magnitude kept to its low 225 bits."""
    m = abs(v) & MASK225
    return -m if v < 0 else m


def bigint_check(text):
    bad = []
    for line in text.splitlines():
        if not line.strip():
            continue
        op, a, b, r = line.split()
        a, b, r = int(a), int(b), int(r)
        if op == "add":
            want = wrap(a + b)
        elif op == "sub":
            want = wrap(a - b)
        elif op == "mul":
            want = wrap(a * b)
        elif op == "div":
            want = trunc_div(a, b)
        elif op == "mod":
            want = a - trunc_div(a, b) * b
        elif op == "shl":
            want = wrap((abs(a) << b) * (-1 if a < 0 else 1))
        elif op == "shr":
            want = (abs(a) >> b) * (-1 if a < 0 else 1)
        elif op == "cmp":
            want = (a > b) - (a < b)
        else:
            want = None
        if want != r:
            bad.append("%s %d %d got %d want %s" % (op, a, b, r, want))
    return "\n".join(bad).encode()


def compute(op, raw, a):
    if op == "contours":
        w, h = int(a[0]), int(a[1])
        img = (raw.reshape(h, w) != 0).astype(np.uint8)
        res = cv2.findContours(img, cv2.RETR_CCOMP, cv2.CHAIN_APPROX_NONE)
        contours, hier = res[-2], res[-1]
        outer, hole = [], []
        for i, c in enumerate(contours):
            xs, ys = c[:, 0, 0], c[:, 0, 1]
            box = (int(xs.min()), int(ys.min()), int(xs.max()), int(ys.max()))
            (hole if hier[0][i][3] >= 0 else outer).append(box)
        outer.sort()
        hole.sort()
        flat = [len(outer), len(hole)] + [v for b in outer + hole for v in b]
        return np.array(flat, dtype=np.int32)
    if op == "label":
        w, h, value = int(a[0]), int(a[1]), int(a[2])
        img = raw.reshape(h, w) == value
        lab, n = ndimage.label(img, structure=np.ones((3, 3), dtype=int))
        out = [n]
        for k in range(1, n + 1):
            ys, xs = np.nonzero(lab == k)
            out += [len(xs), int(xs.min()), int(ys.min()), int(xs.max()), int(ys.max())]
        return np.array(out, dtype=np.int32)
    if op == "morph":
        w, h, rx, ry, bit, dil = (int(v) for v in a[:6])
        m = raw.reshape(h, w)
        on = (m & bit) != 0
        st = np.ones((2 * ry + 1, 2 * rx + 1), dtype=bool)
        if dil:
            r = ndimage.binary_dilation(on, structure=st, border_value=0)
        else:
            r = ndimage.binary_erosion(on, structure=st, border_value=1)
        return np.where(r, m | bit, m & (255 ^ bit)).astype(np.uint8)
    if op == "rot90":
        w, h, ch, k = (int(v) for v in a[:4])
        img = raw.reshape(h, w, ch)
        return np.rot90(img, k)
    if op == "solve":
        n = int(a[0])
        d = raw.view(np.float64)
        return np.linalg.solve(d[: n * n].reshape(n, n), d[n * n: n * n + n])
    if op == "polyfit":
        d = raw.view(np.float64).reshape(3, 2)
        return np.polyfit(d[:, 0], d[:, 1], 2)
    if op == "persp":
        d = raw.view(np.float64).reshape(8, 2).astype(np.float32)
        return cv2.getPerspectiveTransform(d[:4], d[4:]).astype(np.float64)
    if op == "bigint":
        return np.frombuffer(bigint_check(raw.tobytes().decode()), dtype=np.uint8)
    raise SystemExit("unknown op " + op)


def job(op, src, dst, a):
    raw = np.fromfile(src, dtype=np.uint8)
    out = compute(op, raw, a)
    np.ascontiguousarray(out).tofile(dst)


def main():
    if sys.argv[1] == "batch":
        with open(sys.argv[2]) as f:
            for line in f:
                p = line.split()
                if p:
                    job(p[0], p[1], p[2], p[3:])
    else:
        job(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:])


if __name__ == "__main__":
    main()
