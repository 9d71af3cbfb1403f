#!/usr/bin/python3
"""The dynamic threshold beside its peers, measured by OCR (by hand).

usage: thaccuracy.py <build dir> [--seeds held-out|tuning|A-B] [--jobs N] [--dump DIR] [--lib DIR] [--contrast N]
                     [--blank]

Every generated page (thpages.py; held-out seeds 1000-1017 by default, the
tuning seeds 0-17) goes through lThreshold (dynamic, the record's
defaults) and Leptonica's Sauvola binarisation (build/tools/thpeers), and
through OpenCV's adaptive Gaussian threshold (block of dpi / 10 pixels,
C = 10); tesseract reads each result (and the gray page itself) and the
text it gives is compared with the page's text: character similarity
1 - Levenshtein distance / the longer length, after folding runs of white
space to one space. --lib runs thpeers on the liborvane.so of another
folder (LD_LIBRARY_PATH; a build from before a change, say); --contrast
sets the record's edge level (OutImage.BW.Contrast) for ours. Prints one line a page and the means by kind and
overall.

--blank measures blotches instead: the same pages without their text
(the light, shading, noise and JPEG of each seed kept), and the share of
each method's result that is black, where all of it should be white.
"""
import os
import subprocess
import sys
import tempfile
from multiprocessing import Pool

import numpy as np
import cv2
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import thpages  # noqa: E402

METHODS = ["gray", "ours", "sauvola", "opencv"]


def levenshtein(a, b):
    if not a or not b:
        return max(len(a), len(b))
    A = np.frombuffer(a.encode("utf-32-le"), np.uint32)
    B = np.frombuffer(b.encode("utf-32-le"), np.uint32)
    idx = np.arange(len(B) + 1)
    prev = idx.copy()
    for i in range(1, len(A) + 1):
        t = np.empty_like(prev)
        t[0] = i
        t[1:] = np.minimum(prev[1:] + 1, prev[:-1] + (B != A[i - 1]))
        prev = np.minimum.accumulate(t - idx) + idx
    return int(prev[-1])


def similarity(ref, got):
    ref, got = " ".join(ref.split()), " ".join(got.split())
    n = max(len(ref), len(got))
    return 1.0 if n == 0 else 1.0 - levenshtein(ref, got) / n


def ocr(path):
    r = subprocess.run(["tesseract", path, "-"], capture_output=True, text=True,
                       env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    return r.stdout


def run_methods(tmp, page, dpi, tool, lib, contrast):
    src = os.path.join(tmp, "page.pgm")
    Image.fromarray(page).save(src)
    ours, sau = os.path.join(tmp, "ours.pgm"), os.path.join(tmp, "sauvola.pgm")
    subprocess.run([tool, src, str(dpi), ours, sau] + ([str(contrast)] if contrast else []), check=True,
                   stdout=subprocess.DEVNULL,
                   env=dict(os.environ, OMP_NUM_THREADS="1", **({"LD_LIBRARY_PATH": lib} if lib else {})))
    return {
        "gray": page,
        "ours": np.asarray(Image.open(ours)),
        "sauvola": np.asarray(Image.open(sau)),
        "opencv": cv2.adaptiveThreshold(page, 255, cv2.ADAPTIVE_THRESH_GAUSSIAN_C, cv2.THRESH_BINARY,
                                        (dpi // 10) | 1, 10),
    }


def measure_blank(args):
    seed, tool, dump, lib, contrast = args
    page, dpi, _, kind = thpages.make_page(seed, blank=True)
    with tempfile.TemporaryDirectory() as tmp:
        images = run_methods(tmp, page, dpi, tool, lib, contrast)
    if dump:
        for m in METHODS:
            Image.fromarray(images[m]).save(os.path.join(dump, "%04d-blank-%s.png" % (seed, m)), dpi=(dpi, dpi))
    return seed, kind, dpi, {m: 100.0 * float((images[m] == 0).mean()) for m in METHODS[1:]}


def measure(args):
    seed, tool, dump, lib, contrast = args
    page, dpi, text, kind = thpages.make_page(seed)
    h, w = page.shape
    with tempfile.TemporaryDirectory() as tmp:
        images = run_methods(tmp, page, dpi, tool, lib, contrast)
        scores = {}
        for m in METHODS:
            png = os.path.join(tmp, m + ".png")
            Image.fromarray(images[m]).save(png, dpi=(dpi, dpi))
            scores[m] = similarity(text, ocr(png))
            if dump:
                Image.fromarray(images[m]).save(os.path.join(dump, "%04d-%s.png" % (seed, m)), dpi=(dpi, dpi))
    black = float((images["ours"] == 0).mean())
    return seed, kind, dpi, scores, black


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tool = os.path.join(sys.argv[1], "tools", "thpeers")
    seeds, jobs, dump, lib, contrast, blank = range(1000, 1018), 4, None, None, 0, False
    args = sys.argv[2:]
    while args:
        opt = args.pop(0)
        if opt == "--seeds":
            v = args.pop(0)
            if v == "held-out":
                seeds = range(1000, 1018)
            elif v == "tuning":
                seeds = range(0, 18)
            else:
                a, b = v.split("-")
                seeds = range(int(a), int(b) + 1)
        elif opt == "--jobs":
            jobs = int(args.pop(0))
        elif opt == "--blank":
            blank = True
        elif opt == "--contrast":
            contrast = int(args.pop(0))
        elif opt == "--lib":
            lib = os.path.abspath(args.pop(0))
        elif opt == "--dump":
            dump = args.pop(0)
            os.makedirs(dump, exist_ok=True)
        else:
            print(__doc__)
            return 2
    if blank:
        with Pool(jobs) as pool:
            rows = pool.map(measure_blank, [(s, tool, dump, lib, contrast) for s in seeds])
        print("black share of blank pages (%)")
        print("seed  kind        dpi   " + "  ".join("%8s" % m for m in METHODS[1:]))
        for seed, kind, dpi, black in rows:
            print("%4d  %-10s  %3d   " % (seed, kind, dpi) + "  ".join("%8.3f" % black[m] for m in METHODS[1:]))
        print("%-10s  n=%2d   " % ("all", len(rows)) + "  ".join("%8.3f" % np.mean([r[3][m] for r in rows])
                                                            for m in METHODS[1:]))
        return 0
    with Pool(jobs) as pool:
        rows = pool.map(measure, [(s, tool, dump, lib, contrast) for s in seeds])
    print("seed  kind        dpi   " + "  ".join("%8s" % m for m in METHODS) + "   ours black")
    by_kind = {}
    for seed, kind, dpi, scores, black in rows:
        print("%4d  %-10s  %3d   " % (seed, kind, dpi) + "  ".join("%8.3f" % scores[m] for m in METHODS)
              + "   %6.1f%%" % (100 * black))
        by_kind.setdefault(kind, []).append(scores)
    print()
    for kind, lst in sorted(by_kind.items()):
        print("%-10s  n=%2d   " % (kind, len(lst)) + "  ".join("%8.3f" % np.mean([s[m] for s in lst]) for m in METHODS))
    all_ = [r[3] for r in rows]
    print("%-10s  n=%2d   " % ("all", len(all_)) + "  ".join("%8.3f" % np.mean([s[m] for s in all_]) for m in METHODS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
