#!/usr/bin/python3
"""The dynamic threshold beside its peers, measured by OCR (by hand).

usage: thaccuracy.py <build dir> [--set standard|difficult] [--seeds held-out|tuning|A-B|A,B,..] [--jobs N]
                     [--dump DIR] [--lib DIR] [--contrast N] [--settings LIST] [--blank]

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

--set difficult takes the difficult pages instead (thpages.make_difficult_page:
shaded photocopies, smudged newspaper columns, unevenly lit curved
catalogue pages, faint newspaper pages; held-out seeds 1000-1023, tuning
0-23). --settings runs ours once a setting, all in one run beside the same
peers: a comma-separated list of cN (edge level N, OutImage.BW.Contrast;
c0 the product's) and mN (OutImage.BW.Mode N at the product's edge level),
say c10,c20,c30,c40,m10.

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

PEERS = ["sauvola", "opencv"]


def setting_name(setting):
    contrast, mode = setting
    return "ours" if setting == (0, 1) else ("m%d" % mode if mode != 1 else "c%d" % contrast)


def parse_settings(text):
    out = []
    for item in text.split(","):
        item = item.strip()
        if item.startswith("c"):
            out.append((int(item[1:]), 1))
        elif item.startswith("m"):
            out.append((0, int(item[1:])))
        else:
            raise ValueError("a setting is cN or mN: " + item)
    return out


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


def run_methods(tmp, page, dpi, tool, lib, settings):
    src = os.path.join(tmp, "page.pgm")
    Image.fromarray(page).save(src)
    images = {"gray": page}
    for k, (contrast, mode) in enumerate(settings):
        ours, sau = os.path.join(tmp, "ours.pgm"), os.path.join(tmp, "sauvola.pgm")
        subprocess.run([tool, src, str(dpi), ours, sau, str(contrast), str(mode)], check=True,
                       stdout=subprocess.DEVNULL,
                       env=dict(os.environ, OMP_NUM_THREADS="1", **({"LD_LIBRARY_PATH": lib} if lib else {})))
        images[setting_name((contrast, mode))] = np.asarray(Image.open(ours))
        if k == 0:
            images["sauvola"] = np.asarray(Image.open(sau))
    images["opencv"] = cv2.adaptiveThreshold(page, 255, cv2.ADAPTIVE_THRESH_GAUSSIAN_C, cv2.THRESH_BINARY,
                                             (dpi // 10) | 1, 10)
    return images


def make(pages, seed, blank):
    return (thpages.make_difficult_page if pages == "difficult" else thpages.make_page)(seed, blank=blank)


def measure_blank(args):
    seed, tool, dump, lib, settings, pages = args
    page, dpi, _, kind = make(pages, seed, True)
    with tempfile.TemporaryDirectory() as tmp:
        images = run_methods(tmp, page, dpi, tool, lib, settings)
    if dump:
        for m in images:
            Image.fromarray(images[m]).save(os.path.join(dump, "%04d-blank-%s.png" % (seed, m)), dpi=(dpi, dpi))
    return seed, kind, dpi, {m: 100.0 * float((images[m] == 0).mean()) for m in images if m != "gray"}


def measure(args):
    seed, tool, dump, lib, settings, pages = args
    page, dpi, text, kind = make(pages, seed, False)
    with tempfile.TemporaryDirectory() as tmp:
        images = run_methods(tmp, page, dpi, tool, lib, settings)
        scores = {}
        for m in images:
            png = os.path.join(tmp, m + ".png")
            Image.fromarray(images[m]).save(png, dpi=(dpi, dpi))
            scores[m] = similarity(text, ocr(png))
            if dump:
                Image.fromarray(images[m]).save(os.path.join(dump, "%04d-%s.png" % (seed, m)), dpi=(dpi, dpi))
    first = setting_name(settings[0])
    black = float((images[first] == 0).mean())
    return seed, kind, dpi, scores, black


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tool = os.path.join(sys.argv[1], "tools", "thpeers")
    seeds, jobs, dump, lib, blank = None, 4, None, None, False
    settings, pages = [(0, 1)], "standard"
    args = sys.argv[2:]
    while args:
        opt = args.pop(0)
        if opt == "--seeds":
            seeds = args.pop(0)
        elif opt == "--set":
            pages = args.pop(0)
            if pages not in ("standard", "difficult"):
                print(__doc__)
                return 2
        elif opt == "--jobs":
            jobs = int(args.pop(0))
        elif opt == "--blank":
            blank = True
        elif opt == "--contrast":
            settings = [(int(args.pop(0)), 1)]
        elif opt == "--settings":
            settings = parse_settings(args.pop(0))
        elif opt == "--lib":
            lib = os.path.abspath(args.pop(0))
        elif opt == "--dump":
            dump = args.pop(0)
            os.makedirs(dump, exist_ok=True)
        else:
            print(__doc__)
            return 2
    count = 24 if pages == "difficult" else 18
    if seeds is None or seeds == "held-out":
        seeds = range(1000, 1000 + count)
    elif seeds == "tuning":
        seeds = range(0, count)
    elif "," in seeds:
        seeds = [int(x) for x in seeds.split(",")]
    else:
        a, b = seeds.split("-")
        seeds = range(int(a), int(b) + 1)
    names = [setting_name(x) for x in settings]
    work = [(s, tool, dump, lib, settings, pages) for s in seeds]
    if blank:
        methods = names + PEERS
        with Pool(jobs) as pool:
            rows = pool.map(measure_blank, work)
        print("black share of blank pages (%)")
        print("seed  kind        dpi   " + "  ".join("%8s" % m for m in methods))
        for seed, kind, dpi, black in rows:
            print("%4d  %-10s  %3d   " % (seed, kind, dpi) + "  ".join("%8.3f" % black[m] for m in methods))
        print("%-10s  n=%2d   " % ("all", len(rows)) + "  ".join("%8.3f" % np.mean([r[3][m] for r in rows])
                                                            for m in methods))
        return 0
    methods = ["gray"] + names + PEERS
    with Pool(jobs) as pool:
        rows = pool.map(measure, work)
    print("seed  kind        dpi   " + "  ".join("%8s" % m for m in methods) + "   %s black" % names[0])
    by_kind = {}
    for seed, kind, dpi, scores, black in rows:
        print("%4d  %-10s  %3d   " % (seed, kind, dpi) + "  ".join("%8.3f" % scores[m] for m in methods)
              + "   %6.1f%%" % (100 * black))
        by_kind.setdefault(kind, []).append(scores)
    print()
    print("%-10s  %4s   " % ("kind", "n") + "  ".join("%8s" % m for m in methods))
    for kind, lst in sorted(by_kind.items()):
        print("%-10s  n=%2d   " % (kind, len(lst)) + "  ".join("%8.3f" % np.mean([s[m] for s in lst]) for m in methods))
    all_ = [r[3] for r in rows]
    print("%-10s  n=%2d   " % ("all", len(all_)) + "  ".join("%8.3f" % np.mean([s[m] for s in all_]) for m in methods))
    return 0


if __name__ == "__main__":
    sys.exit(main())
