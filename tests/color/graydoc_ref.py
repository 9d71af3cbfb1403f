"""Second model of the document-mode level search, for the gray tests.

usage: graydoc_ref.py batch <jobs.txt>     one job per line:
  levels <in.raw> <out.raw> <w> <h> <percent> <gamma> <autocontrast> <bglevel>
      in: an 8-bit page, w x h bytes; out: three int32 values
      (outcome 0 tone / 1 black / 2 white, highlight, shadow).
Written from the description of the method, kept apart from the C++ code.
"""
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(77)


def spike_ok(h, x, lo, hi):
    idx = [k for k in range(x - 2, x + 3) if lo <= k <= hi]
    return 10 * int(h[x]) <= 7 * int(sum(int(h[k]) for k in idx))


def hill_top(h, c):
    v = int(h[c])
    return (v > h[c - 2] and v > h[c - 1] and v > h[c + 1] and v > h[c + 2]
            and h[c - 1] > v // 16 and h[c + 1] > v // 16)


def dark_hills(h, n):
    """Number of hills recorded below 164 (a pending peak is not counted)."""
    t = n // 10
    c = [int(v) for v in h] + [0, 0, 0]
    peaks, valleys = [], []
    j = 1
    while j <= 163 and len(peaks) < 10:
        cand = c[j] >= t and c[j] > c[j + 1] and c[j] > c[j + 2]
        if not cand:
            if peaks and c[j] < c[valleys[-1]]:
                valleys[-1] = j
            j += 1
            continue
        if peaks and not (c[j] >= c[valleys[-1]] + t):
            j += 1
            continue
        p, P = j, c[j]
        d = min(P // 4, t)
        resume = 164
        i = p + 1
        while i <= 163:
            a, b, cc = c[i], c[i + 1], c[i + 2]
            action = None
            if b > a:
                if cc <= a or b > cc:
                    action = "plain"
                elif P < a:
                    action = "abandon"
                else:
                    action = "valley"
            else:
                if a != 0:
                    action = "plain"
                elif b > cc:
                    action = "go"
                else:
                    action = "valley"
            if action == "plain":
                action = "go" if P >= a else "abandon"
            if action == "valley":
                if a + d >= P and b > P:
                    action = "abandon"
                elif i <= p + 3:
                    action = "go"
                elif a + t - 1 <= P:
                    action = "accept"
                else:
                    action = "go"
            if action == "abandon":
                resume = i + 1
                break
            if action == "accept":
                if peaks and valleys[-1] + 2 >= p and c[valleys[-1] + 1] < c[valleys[-1] - 1]:
                    valleys[-1] = i
                else:
                    peaks.append(p)
                    valleys.append(i)
                resume = i + 1
                break
            i += 1
        j = resume
    return len(peaks)


def levels(page, percent, gamma, auto, bglevel):
    h = np.bincount(page, minlength=256).astype(np.int64)
    total = int(page.size)
    percent &= 0xFFFF
    if percent == 0 or percent > 9999:
        percent = 100
    gamma &= 0xFFFF
    if auto:
        hp = next((c for c in range(253, 128, -1) if hill_top(h, c)), 128)
        off = 60 if percent > 559 else int((percent - 100) / 10) + 15
        high = hp - off
        sp = next((c for c in range(2, 128) if hill_top(h, c)), 128)
        off = 40 if percent > 459 else int((percent - 100) / 10) + 5
        shadow = max(sp + off, 0)
    else:
        n = int(np.float32(np.float32(total) * np.float32(percent) / np.float32(10000)))
        m = int(page.astype(np.int64).sum()) // total
        r, hh = 0, None
        for v in range(254, 0, -1):
            if r + h[v] < n:
                r += int(h[v])
                continue
            if spike_ok(h, v, 0, 254):
                hh = v
                break
        if hh is None:
            if m <= 14 and dark_hills(h, n) == 0:
                return 1, 0, 0
            high, shadow = 0, 0
        else:
            if hh <= 63 and m - 15 < hh < m + 15 and dark_hills(h, n) == 0:
                return 1, 0, 0
            r, q, z = 0, 0, hh
            for zz in range(0, hh):
                if r + h[zz] < n:
                    r += int(h[zz])
                    if q == 0 and r > n // 2:
                        q = zz
                    continue
                if spike_ok(h, zz, 0, hh - 1):
                    z = zz
                    if q == 0 and r + h[zz] > n // 2:
                        q = zz
                    break
            if m - 15 < q < m + 15 and q > 196 and gamma == 220:
                return 2, 0, 0
            shadow = 0 if z > 164 else (q if z > q + 5 else z)
            high = hh
    cap = bglevel if bglevel else 230
    high = min(high, cap)
    if shadow > high or high - shadow <= 71:
        shadow = min(shadow, 96)
    return 0, high, shadow


def job(op, src, dst, a):
    raw = np.fromfile(src, dtype=np.uint8)
    if op != "levels":
        sys.exit(2)
    w, h = a[0], a[1]
    out = levels(raw[: w * h], a[2], a[3], a[4], a[5])
    np.array(out, dtype=np.int32).tofile(dst)


if sys.argv[1] == "batch":
    with open(sys.argv[2]) as f:
        for line in f:
            parts = line.split()
            if parts:
                job(parts[0], parts[1], parts[2], [int(v) for v in parts[3:]])
else:
    job(sys.argv[1], sys.argv[2], sys.argv[3], [int(v) for v in sys.argv[4:]])
