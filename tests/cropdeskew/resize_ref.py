"""Independent references for the sample-image and edge-map tests (numpy / OpenCV).

usage: resize_ref.py batch <jobs.txt>     one job "op in out args..." per line

  sample <w> <h> <ch> <seq> <fx> <fy> <n> <m> <pair> <chroma> <cboff> <croff>
      in:  w int32 compensation values, then h rows of w*ch bytes (packed)
      out: Org, Lum, Chr planes of n x m bytes each (Chr zero unless colour
           with chroma), transcribed from the integer rules with numpy
  sample_cv <w> <h> <ch> <seq> <fx> <fy> <n> <m>
      in:  h rows of w*ch bytes
      out: cv2.remap (INTER_LINEAR) of the gray page (cvtColor RGB2GRAY for
           colour) at the sampled 2x2 centres, then for colour the rounded
           magnitude of cvtColor RGB2YCrCb less 128, averaged over the two
           pixels the chroma reads (n x m bytes each)
  edges1 <w> <h> <l> <m> <two> <G>
      in:  h rows of w bytes; out: h rows of w bytes, the first edge pass
           (0x40 and 0x80) from cv2.filter2D with Prewitt and spread kernels
  notbacking <w> <h> <V> <l> <VL> <VR> <G>
      in:  h rows of w bytes; out: the 0x20 marks from unnormalised
           cv2.boxFilter sums and a neighbour count
  morph <w> <h> <dilate> <passes>
      in:  h rows of w bytes (0 or 1); out: cv2.dilate / cv2.erode, 3x3,
           replicated border
"""
import sys

try:
    import numpy as np
    import cv2
except ImportError:
    sys.exit(77)

cv2.setNumThreads(1)  # its pool's threads only add processor time here

F32 = np.float32


def positions(ch, seq):
    """Byte positions of R, G, B for a channel-sequence code."""
    if ch == 1:
        return 0, 0, 0
    return {0: (0, 1, 2), 1: (0, 1, 2), 2: (0, 1, 2), 3: (2, 1, 0), 4: (2, 1, 0), 5: (1, 2, 3)}[seq]


def steps(fx, fy):
    fx, fy = F32(fx), F32(fy)
    if int(F32(fx * F32(100))) % 100 == 0 and int(F32(fy * F32(100))) % 100 == 0:
        return int(fx), int(fy), 0
    return int(F32(fx * F32(4096))), int(F32(fy * F32(4096))), 12


def grid(w, h, fx, fy, n, m):
    sx, sy, sh = steps(fx, fy)
    xs = (np.arange(n, dtype=np.int64) * sx) >> sh
    ys = (np.arange(m, dtype=np.int64) * sy) >> sh
    return xs, ys


def planes(raw, w, h, ch, seq):
    img = raw.reshape(h, w, ch).astype(np.int64)
    pr, pg, pb = positions(ch, seq)
    return img[:, :, pr], img[:, :, pg], img[:, :, pb]


def sample(raw, a):
    w, h, ch, seq = (int(v) for v in a[:4])
    fx, fy = float(a[4]), float(a[5])
    n, m, pair, chroma, cboff, croff = (int(v) for v in a[6:12])
    comp = np.frombuffer(raw[:4 * w].tobytes(), dtype=np.int32).astype(np.int64)
    px = raw[4 * w:]
    xs, ys = grid(w, h, fx, fy, n, m)
    last = ys + 1 >= h
    y0 = np.where(last, h - 1, ys)
    y1 = np.where(last, h - 1, ys + 1)
    if pair:
        c0 = np.where(xs >= w, w - 1, xs)
        c1 = c0
    else:
        lastc = xs + 1 >= w
        c0 = np.where(lastc, w - 1, xs)
        c1 = np.where(lastc, w - 1, xs + 1)
    if ch == 1:
        v = px.reshape(h, w).astype(np.int64)
    else:
        r, g, b = planes(px, w, h, ch, seq)
        v = (306 * r + 601 * g + 116 * b) >> 10
    Y = np.ix_
    if pair:
        s = v[Y(y0, c0)] + v[Y(y1, c0)]
        org = s >> 1
        lum = np.clip((s + 2 * comp[c0][None, :]) >> 1, 0, 255)
    else:
        s = v[Y(y0, c0)] + v[Y(y0, c1)] + v[Y(y1, c0)] + v[Y(y1, c1)]
        org = s >> 2
        lum = np.clip((s + 2 * (comp[c0] + comp[c1])[None, :]) >> 2, 0, 255)
    chr_ = np.zeros((m, n), np.int64)
    if ch != 1 and chroma:
        cb = (-172 * r - 338 * g + 510 * b) >> 10
        cr = (512 * r - 429 * g - 82 * b) >> 10
        crp = (2 * croff + cr[Y(y0, c0)] + cr[Y(y1, c0)]) >> 1
        cbp = (2 * cboff + cb[Y(y0, c0)] + cb[Y(y1, c0)]) >> 1
        k = np.minimum(crp * crp + cbp * cbp, 33489)
        root = np.floor(np.sqrt(k.astype(np.float64))).astype(np.int64)
        root = np.where((root + 1) ** 2 <= k, root + 1, root)
        root = np.where(root * root > k, root - 1, root)
        chr_ = np.minimum(root, 182)
    return np.concatenate([org.ravel(), lum.ravel(), chr_.ravel()]).astype(np.uint8)


def sample_cv(raw, a):
    w, h, ch, seq = (int(v) for v in a[:4])
    fx, fy = float(a[4]), float(a[5])
    n, m = int(a[6]), int(a[7])
    xs, ys = grid(w, h, fx, fy, n, m)
    # the centre of the 2x2 neighbourhood; replicated edges read the last pixel
    cx = np.where(xs + 1 >= w, w - 1, xs + 0.5).astype(np.float32)
    cy = np.where(ys + 1 >= h, h - 1, ys + 0.5).astype(np.float32)
    mapx, mapy = np.meshgrid(cx, cy)
    if ch == 1:
        gray = raw.reshape(h, w)
    else:
        r, g, b = planes(raw, w, h, ch, seq)
        rgb = np.dstack([r, g, b]).astype(np.uint8)
        gray = cv2.cvtColor(rgb, cv2.COLOR_RGB2GRAY)
    org = cv2.remap(gray, mapx, mapy, cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)
    out = [org.ravel()]
    if ch != 1:
        ycc = cv2.cvtColor(rgb, cv2.COLOR_RGB2YCrCb).astype(np.float64) - 128.0
        c = np.where(xs + 1 >= w, w - 1, xs)
        y0 = np.where(ys + 1 >= h, h - 1, ys)
        y1 = np.where(ys + 1 >= h, h - 1, ys + 1)
        crm = (ycc[np.ix_(y0, c)][:, :, 1] + ycc[np.ix_(y1, c)][:, :, 1]) / 2
        cbm = (ycc[np.ix_(y0, c)][:, :, 2] + ycc[np.ix_(y1, c)][:, :, 2]) / 2
        mag = np.clip(np.round(np.sqrt(crm * crm + cbm * cbm)), 0, 255).astype(np.uint8)
        out.append(mag.ravel())
    return np.concatenate(out).astype(np.uint8)


def thresholds(v, f):
    lo = 0 if v <= 4 else int(f * (v - 4) + 0.5)
    return lo, int(f * (v + 1) + 0.5), int(f * (v + 6) + 0.5)


def edges1(raw, a):
    w, h, l, mv, two, G = (int(v) for v in a)
    p = raw.reshape(h, w).astype(np.float32)
    lo, mid, hi = thresholds(l, 1.8)
    vlo, vmid, vhi = thresholds(mv, 2.6)

    def filt(k):
        return np.abs(cv2.filter2D(p, cv2.CV_32F, np.array(k, np.float32), borderType=cv2.BORDER_REPLICATE)).astype(np.int64)

    # correlation: the row above minus the row below, over three or spread columns
    g = filt([[1, 1, 1], [0, 0, 0], [-1, -1, -1]])
    g2 = filt([[1, 0, 1, 0, 1], [0, 0, 0, 0, 0], [-1, 0, -1, 0, -1]])
    u = filt([[-1, 0, 1], [-1, 0, 1], [-1, 0, 1]])
    u2 = filt([[-1, 0, 0, 0, 1], [-1, 0, 0, 0, 1], [-1, 0, 0, 0, 1]])
    e = np.zeros((h, w), np.uint8)
    inner = np.zeros((h, w), bool)
    inner[1:h - 1, :] = True
    cols = np.arange(w)
    edge_cols = (cols <= 1) | (cols >= w - 2)
    mid_cols = ~edge_cols
    strong = (g > hi) & inner
    e[strong] |= 0x40
    weak = inner & mid_cols[None, :] & (g > lo) & (g <= hi) & ((g > mid) | (g2 > mid))
    e[weak] |= 0x80
    if two:
        band = (cols >= G) & (cols <= w - G - 1) & (cols >= 2) & (cols <= w - 3)
        # step 3 set nothing at x: neither 0x40 nor 0x80 from the vertical test
        nothing = inner & ~strong & ~weak
        sel = band[None, :] & nothing
        e[sel & (u > vlo) & (u > vhi)] |= 0x40
        e[sel & (u > vlo) & (u <= vhi) & ((u > vmid) | (u2 > vmid))] |= 0x80
    return e


def notbacking(raw, a):
    w, h, V, l, VL, VR, G = (int(v) for v in a)
    p = raw.reshape(h, w).astype(np.float64)
    tolB = 6 * min((30 if V <= 91 else 26) + l, 48)
    tolP = min(l + 24, 56)
    e = np.zeros((h, w), np.uint8)
    # 3-wide sums over rows 0-1 (top), 2-wide sums over three rows (bands)
    box33 = cv2.boxFilter(p, -1, (3, 3), normalize=False, borderType=cv2.BORDER_REPLICATE)
    top = cv2.boxFilter(p[0:2], -1, (3, 2), anchor=(1, 0), normalize=False, borderType=cv2.BORDER_REPLICATE)[0]
    bot = cv2.boxFilter(p[h - 2:h], -1, (3, 2), anchor=(1, 1), normalize=False, borderType=cv2.BORDER_REPLICATE)[1]
    left = cv2.boxFilter(p, -1, (2, 3), anchor=(0, 1), normalize=False, borderType=cv2.BORDER_REPLICATE)
    right = cv2.boxFilter(p, -1, (2, 3), anchor=(1, 1), normalize=False, borderType=cv2.BORDER_REPLICATE)
    del box33
    mid = np.arange(w)
    midc = (mid >= G) & (mid <= w - G - 1)
    e[0, midc & (np.abs(6 * V - top) > tolB)] |= 0x20
    e[h - 1, midc & (np.abs(6 * V - bot) > tolB)] |= 0x20
    far = (np.abs(V - p) > tolP).astype(np.float64)
    count = cv2.boxFilter(far, -1, (3, 3), normalize=False, borderType=cv2.BORDER_CONSTANT)
    rows = slice(1, h - 1)
    sel = np.zeros((h, w), bool)
    sel[rows, :] = True
    e[sel & midc[None, :] & (far > 0) & (count >= 5)] |= 0x20
    lc = mid < G
    rc = mid >= w - G
    e[sel & lc[None, :] & (np.abs(6 * VL - left) > tolB)] |= 0x20
    e[sel & rc[None, :] & (np.abs(6 * VR - right) > tolB)] |= 0x20
    return e


def morph(raw, a):
    w, h, dil, passes = (int(v) for v in a)
    img = raw.reshape(h, w)
    k = np.ones((3, 3), np.uint8)
    f = cv2.dilate if dil else cv2.erode
    return f(img, k, iterations=passes, borderType=cv2.BORDER_REPLICATE)


OPS = {"sample": sample, "sample_cv": sample_cv, "edges1": edges1, "notbacking": notbacking, "morph": morph}


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "batch":
        sys.exit(2)
    with open(sys.argv[2]) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            op, src, dst, args = parts[0], parts[1], parts[2], parts[3:]
            raw = np.fromfile(src, dtype=np.uint8)
            out = OPS[op](raw, args)
            np.ascontiguousarray(out).tofile(dst)


if __name__ == "__main__":
    main()
