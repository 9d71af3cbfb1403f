"""Second model of the listed-colour dropout, for the automatic-dropout tests.

usage: dropcolor_ref.py batch <jobs.txt>     one job per line:
  drop <in.raw> <out.raw> <count> <Pr> <Pg> <Pb> <Kr> <Kg> <Kb> <m> <r1> <g1> <b1> ... (m colours)
      in: count packed RGB pixels; out: int32 values n, N (6 x 3, zero beyond
      n), off (6), cap, high, low, then count int32 distances, then count
      gray bytes (the stretch without darkening). n = 0 when every listed
      colour is the paper (nothing else follows).
Written from the description of the method, kept apart from the C++ code.
"""
import math
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(77)


def model(px, P, keep, colours):
    colours = [c for c in colours if tuple(c) != tuple(P)]
    if not colours:
        return None
    slots = [tuple(c) for c in colours] + [(0, 0, 0)] * (6 - len(colours))
    present = [i for i in range(1, 6) if slots[i] != (0, 0, 0)]
    k = max(present) if present else 0
    n = k + 1 if all(slots[i] != (0, 0, 0) for i in range(1, k + 1)) else 6
    K = [keep[c] - P[c] for c in range(3)]
    N = np.zeros((6, 3), dtype=np.int64)
    off = np.zeros(6, dtype=np.int64)
    for i in range(n):
        D = [slots[i][c] - P[c] for c in range(3)]
        kd = K[0] * D[0] + K[1] * D[1] + K[2] * D[2]
        dd = D[0] * D[0] + D[1] * D[1] + D[2] * D[2]
        if dd != 0:
            ratio = float(kd) / float(dd)
            nv = [K[c] - ratio * D[c] for c in range(3)]
            ln = math.sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2])
            if ln != 0.0:
                N[i] = [int(nv[c] / ln * 1024.0) for c in range(3)]
        off[i] = int(N[i] @ np.array(P, dtype=np.int64))
    bd = np.abs(off[:n] >> 10)
    cap = int(min(bd.min(), 499))
    x = px.astype(np.int64) @ N[:n].T - off[:n]
    dist = np.minimum(np.abs(x >> 10).min(axis=1), cap)
    count = px.shape[0]
    hist = np.bincount(dist, minlength=500)
    T = int(0.001 * count)
    S = int(0.6 * count)
    top = 255 if cap <= 255 else cap - 1
    high = 0
    for t in range(top, -1, -1):
        if hist[t:top + 1].sum() > T:
            high = t
            break
    raw = high
    if high == cap:
        high -= 4
    low_point = None
    for j in range(3, top - 3):
        h = [int(v) for v in hist[j - 3:j + 4]]
        if not (h[0] > h[1] > h[2] > h[3]):
            continue
        a = h[3] > h[4] > h[5] > h[6] and max(h[3] - h[4], h[4] - h[5], h[5] - h[6]) <= 999
        b = h[4] >= h[3] and hist[:j + 1].sum() > S
        if a or b:
            low_point = j
            break
    low = 11 if low_point is None or low_point > 3 * (raw // 4) else low_point
    gray = np.empty(count, dtype=np.uint8)
    for i, d in enumerate(dist):
        d = int(d)
        if d >= high:
            gray[i] = 0
        elif d <= low:
            gray[i] = 255
        else:
            scale = int(255.0 / (high - low) * 1024.0)
            gray[i] = 255 - ((d - low) * scale) // 1024
    head = [n] + [int(v) for v in N.flatten()] + [int(v) for v in off] + [cap, high, low]
    return (np.array(head, dtype=np.int32).tobytes() + dist.astype(np.int32).tobytes() + gray.tobytes())


def run(job):
    parts = job.split()
    op, src, dst = parts[0], parts[1], parts[2]
    v = [int(p) for p in parts[3:]]
    if op != 'drop':
        raise ValueError(op)
    count, P, keep, m = v[0], v[1:4], v[4:7], v[7]
    colours = [v[8 + 3 * i:11 + 3 * i] for i in range(m)]
    px = np.fromfile(src, dtype=np.uint8).reshape(count, 3)
    out = model(px, P, keep, colours)
    with open(dst, 'wb') as f:
        f.write(out if out is not None else np.array([0], dtype=np.int32).tobytes())


def main():
    if len(sys.argv) == 3 and sys.argv[1] == 'batch':
        with open(sys.argv[2]) as f:
            for line in f:
                if line.strip():
                    run(line)
        return 0
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main())
