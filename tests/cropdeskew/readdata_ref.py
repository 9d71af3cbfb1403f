#!/usr/bin/python3
"""Reference of the deskewed output walk, written from its description
independently of the C++ code, plus a comparison with OpenCV's warpAffine.

  readdata_ref.py render SRC OUT rows W C E posR posG posB Qs Qc xBeg yBeg \
                  walkW walkH OW OH orient padR padG padB gray
      SRC: rows x W x C bytes, the virtual source rows -E .. rows-E-1 in order.
      OUT: OH x OW x 3 bytes (R, G, B), or OH x OW when gray = 1; pixels the
      walk does not reach are 0.
  readdata_ref.py cvcompare SRC OUT W H C posR posG posB Qs Qc xBeg yBeg OW OH
      SRC: the strip (H x W x C bytes); OUT: the engine's output, OH x OW x 3
      (R, G, B). Prints the share of pixels, among those whose source position
      lies 2 or more pixels inside the strip, that are within 4 levels of
      warpAffine (INTER_LINEAR, inverse map) in every channel.
  readdata_ref.py batch LIST
      Runs each line of LIST (render ... or cvcompare ...) in turn, in one
      interpreter; cvcompare lines print their figures in the order given.
"""
import sys

import numpy as np


def render(args):
    src_path, out_path = args[0], args[1]
    (rows, W, C, E, pR, pG, pB, Qs, Qc, xb, yb, walkW, walkH, OW, OH, orient,
     padR, padG, padB, gray) = [int(a) for a in args[2:]]
    raw = np.fromfile(src_path, dtype=np.uint8).reshape(rows, W, C)
    planes = [raw[:, :, p].astype(np.int64) for p in (pR, pG, pB)]
    # One repeated row below and one repeated column on the right: the lower
    # and right neighbours of the last row and column.
    planes = [np.pad(p, ((0, 1), (0, 1)), mode="edge") for p in planes]

    u = np.arange(walkW, dtype=np.int64)[None, :]
    v = np.arange(walkH, dtype=np.int64)[:, None]
    x = xb + u
    y = yb + v
    X = x * Qc - y * Qs
    Y = y * Qc + x * Qs
    x0 = X >> 11
    y0 = Y >> 11
    inside = (X >= 0) & (x0 < W) & (y0 >= -E) & (y0 < rows - E)
    fx = (X >> 4) - x0 * 128
    fy = (Y >> 4) - y0 * 128
    xi = np.clip(x0, 0, W - 1)
    yi = np.clip(y0 + E, 0, rows - 1)
    res = []
    for p, pad in zip(planes, (padR, padG, padB)):
        p00 = p[yi, xi]
        p01 = p[yi, xi + 1]
        p10 = p[yi + 1, xi]
        p11 = p[yi + 1, xi + 1]
        val = (((128 - fx) * p10 + fx * p11) * fy + (128 - fy) * ((128 - fx) * p00 + fx * p01)) >> 14
        res.append(np.where(inside, val, pad))
    walked = np.stack(res, axis=-1).astype(np.uint8)

    out = np.zeros((OH, OW, 3), dtype=np.uint8)
    U = np.broadcast_to(u, (walkH, walkW))
    V = np.broadcast_to(v, (walkH, walkW))
    if orient == 0:
        out[V, U] = walked
    elif orient == 180:
        out[OH - 1 - V, OW - 1 - U] = walked
    elif orient == 90:
        out[U, OW - 1 - V] = walked
    else:
        out[OH - 1 - U, V] = walked
    if gray:
        out = out[:, :, 0]
    out.tofile(out_path)


def cvcompare(args):
    import cv2

    cv2.setNumThreads(1)  # its pool's threads only add processor time here

    src_path, out_path = args[0], args[1]
    W, H, C, pR, pG, pB, Qs, Qc, xb, yb, OW, OH = [int(a) for a in args[2:]]
    raw = np.fromfile(src_path, dtype=np.uint8).reshape(H, W, C)
    src = np.ascontiguousarray(raw[:, :, [pR, pG, pB]])
    got = np.fromfile(out_path, dtype=np.uint8).reshape(OH, OW, 3).astype(np.int32)
    s = 1.0 / 2048.0
    M = np.array([[Qc * s, -Qs * s, (xb * Qc - yb * Qs) * s],
                  [Qs * s, Qc * s, (yb * Qc + xb * Qs) * s]], dtype=np.float64)
    ref = cv2.warpAffine(src, M, (OW, OH), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP,
                         borderMode=cv2.BORDER_REPLICATE).astype(np.int32)
    u = np.arange(OW)[None, :].astype(np.float64)
    v = np.arange(OH)[:, None].astype(np.float64)
    sx = M[0, 0] * u + M[0, 1] * v + M[0, 2]
    sy = M[1, 0] * u + M[1, 1] * v + M[1, 2]
    deep = (sx >= 2) & (sx <= W - 3) & (sy >= 2) & (sy <= H - 3)
    ok = np.all(np.abs(got - ref) <= 4, axis=-1)
    n = int(deep.sum())
    share = float(ok[deep].sum()) / n if n else 0.0
    print("%.6f %d %d" % (share, n, int(np.abs(got - ref)[deep].max()) if n else 0))


COMMANDS = {"render": render, "cvcompare": cvcompare}


def batch(args):
    with open(args[0]) as f:
        for line in f:
            words = line.split()
            if words:
                COMMANDS[words[0]](words[1:])


if __name__ == "__main__":
    COMMANDS["batch"] = batch
    COMMANDS[sys.argv[1]](sys.argv[2:])
