"""Independent references for the toolkit tests (numpy / OpenCV).

usage: ref_image.py <op> <in.raw> <out.raw> <args...>
       ref_image.py batch <jobs.txt>        one job (op in out args...) per line
  erode|dilate <w> <h> <iterations>      3x3 square, replicated border
  gauss3 <w> <h>                         3x3 binomial, replicated border
  resize_nn <w> <h> <ch> <dw> <dh>       cv2.INTER_NEAREST (integer shrink factors)
  dilate255|erode255 <w> <h>             0/255 morphology on 8 neighbours (scipy)
  ovscale <sw> <sh> <B> <smode> <dw> <dh> <dmode> <method>
                                         the resize's closed forms, written out
                                         position by position (packed rows)
  remap_linear <sw> <sh> <ch> <dw> <dh>  cv2.remap, bilinear, at the resize's
                                         method-3 positions
"""
import sys

try:
    import numpy as np
    import cv2
except ImportError:
    sys.exit(77)

cv2.setNumThreads(1)  # its pool's threads only add processor time here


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
    elif op == "ovscale":
        return ov_scale(raw, *a)
    elif op == "remap_linear":
        sw, sh, ch, dw, dh = a
        img = raw.reshape(sh, sw, ch) if ch > 1 else raw.reshape(sh, sw)
        fx = [pos(k, sw, dw, 3, False) for k in range(dw)]
        fy = [pos(k, sh, dh, 3, True) for k in range(dh)]
        mx = np.array([p + w / 2048.0 for p, w in fx], dtype=np.float32)
        my = np.array([p + w / 2048.0 for p, w in fy], dtype=np.float32)
        map_x = np.tile(mx, (dh, 1))
        map_y = np.tile(my[:, None], (1, dw))
        out = cv2.remap(img, map_x, map_y, cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)
    else:
        sys.exit(2)
    return out


def pos(k, s, d, method, rows):
    """(source position, 11-bit weight of the next one) of destination k."""
    if k == 0 or s == d:
        return k, 0
    if d < s:
        if method == 1:
            return -(-k * s // d), 0
        if method == 2:
            q, r = divmod(k * s, d)
            return q + (1 if r >= (d + 1) // 2 else 0), 0
        q, r = divmod(k * s, d)
        return q, r * 2048 // d
    n = d * (s - 1) // s
    if method == 1:
        return k * s // d, 0
    if method == 2:
        last = n - 1 if rows else n
        if k > last:
            return s - 1, 0
        q, r = divmod(k * s, d)
        return q + (1 if r >= (d + 1) // 2 else 0), 0
    if n < 2 or k >= n:
        return s - 1, 0
    q, r = divmod(k * s, d)
    return q, r * 2048 // d


def ov_scale(raw, sw, sh, B, smode, dw, dh, dmode, method):
    src = raw.reshape(sh, sw, B).astype(np.int64)
    conv = B == 4 and dmode == 4 and smode in (8, 16)
    if conv:
        src = src[:, :, 1:4] if smode == 16 else src[:, :, 0:3]
    if sw == dw and sh == dh:
        return src.astype(np.uint8)
    if method not in (1, 2, 3):
        return np.zeros((dh, dw, src.shape[2]), np.uint8)
    equal_width = sw == dw
    rows = [pos(k, sh, dh, method, not equal_width) for k in range(dh)]
    cols = [pos(k, sw, dw, method, False) for k in range(dw)]
    out = np.zeros((dh, dw, src.shape[2]), np.int64)
    for y, (p, wv) in enumerate(rows):
        if equal_width:
            if wv:
                out[y] = (src[p] * (2048 - wv) + src[p + 1] * wv) >> 11
            else:
                out[y] = src[p]
            continue
        for x, (q, w) in enumerate(cols):
            if method != 3:
                out[y, x] = src[p, q]
                continue
            wa, wb = 2048 - w, w
            right = src[p, q + 1] if wb else 0
            if wv == 0:
                out[y, x] = (right * wb + src[p, q] * wa) >> 11
            else:
                right_below = src[p + 1, q + 1] if wb else 0
                out[y, x] = ((right_below * wv + right * (2048 - wv)) * wb
                             + (src[p + 1, q] * wv + src[p, q] * (2048 - wv)) * wa) >> 22
    return out.astype(np.uint8)


if sys.argv[1] == "batch":
    with open(sys.argv[2]) as f:
        for line in f:
            parts = line.split()
            if parts:
                job(parts[0], parts[1], parts[2], [int(v) for v in parts[3:]])
else:
    job(sys.argv[1], sys.argv[2], sys.argv[3], [int(v) for v in sys.argv[4:]])
