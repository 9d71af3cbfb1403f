#!/usr/bin/python3
"""Form-lines removal on generated forms, per kind of line (by hand).

usage: flraccuracy.py <build dir> [--dpi 200,300,600] [--deg 0,0.5,2] [--ocr] [--dump DIR]

The forms are those of the tests (tests/contour/ref_forms.py, same seeds),
run through build/tools/flrlabels with both directions requested. For every
kind of line it prints the line pixels away from text (more than 2 px from
text, strokes, short rules and hatch, as the test measures them), the share
that stayed black, and the labels the black ones carry (1: analysis given
up, 16: kept as not a line or as a crossing, 32: line kept); underline
pixels that the removal keeps by design (mask 32 of the generator: beside
the fill-in text, or on free stretches shorter than 8 mm) are counted apart.
Then the share
of text pixels away from lines kept black and, with --ocr, the fill-in words
tesseract reads in the fill-in strip (ref_forms.fill_in_strip) of our output
and of OpenCV's openings (1 x L and L x 1,
L = 8 mm). --dump writes the pages, labels and outputs as PNG files.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import cv2

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "contour"))
import ref_forms  # noqa: E402


def run_flr(tool, page, dpi, bits=3, minlen=-1):
    h, w = page.shape
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in"), os.path.join(tmp, "out")
        with open(src, "wb") as f:
            f.write(np.array([w, h], np.int32).tobytes() + page.tobytes())
        subprocess.run([tool, src, dst, str(dpi), str(bits), str(minlen)], check=True)
        raw = np.fromfile(dst, np.uint8)
    return raw[:w * h].reshape(h, w), raw[w * h:].reshape(h, w)


def peer(page, dpi):
    ink = (page == 0).astype(np.uint8) * 255
    L = ref_forms.mm(8, dpi)
    lines = cv2.morphologyEx(ink, cv2.MORPH_OPEN, np.ones((1, L), np.uint8)) | cv2.morphologyEx(
        ink, cv2.MORPH_OPEN, np.ones((L, 1), np.uint8))
    return np.where((ink & ~lines) > 0, 0, 255).astype(np.uint8)


def words_read(img, wanted, dpi):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "p.png")
        cv2.imwrite(path, img)
        env = dict(os.environ, OMP_THREAD_LIMIT="1")
        r = subprocess.run(["tesseract", path, "-", "--psm", "11"], capture_output=True, text=True, env=env)
    return [wd for wd in wanted if wd in r.stdout], r.stdout


def main():
    args = sys.argv[1:]
    if not args:
        raise SystemExit(__doc__)
    tool = os.path.join(args[0], "tools", "flrlabels")
    dpis, degs, ocr, dump = [200, 300, 600], [0.0, 0.5, 2.0], False, None
    i = 1
    while i < len(args):
        if args[i] == "--dpi":
            dpis = [int(v) for v in args[i + 1].split(",")]
            i += 1
        elif args[i] == "--deg":
            degs = [float(v) for v in args[i + 1].split(",")]
            i += 1
        elif args[i] == "--ocr":
            ocr = True
        elif args[i] == "--dump":
            dump = args[i + 1]
            i += 1
        i += 1
    k5 = np.ones((5, 5), np.uint8)
    for dpi in dpis:
        for deg in degs:
            W, H, page, masks, kinds = ref_forms.form_layers(dpi, deg, dpi + 7)
            labels, out = run_flr(tool, page, dpi)
            black = (page == 0)
            near_text = cv2.dilate(((masks & (4 | 8 | 16)) > 0).astype(np.uint8), k5) > 0
            near_line = cv2.dilate(((masks & 3) > 0).astype(np.uint8), k5) > 0
            design = black & ((masks & 3) > 0) & ((masks & 32) > 0) & ~near_text
            line = black & ((masks & 3) > 0) & ~near_text & ~design
            left = line & (out == 0)
            print("%d dpi, %.1f deg: lines removed %.3f (%d of %d away from text stay black)" %
                  (dpi, deg, 1 - left.sum() / max(1, line.sum()), left.sum(), line.sum()))
            for kind, name in ref_forms.KINDS.items():
                sel = line & (kinds == kind)
                n = int(sel.sum())
                if n == 0:
                    continue
                lk = left & (kinds == kind)
                lab = labels[lk]
                by = {v: int((lab == v).sum()) for v in np.unique(lab)}
                dk = design & (kinds == kind)
                extra = "" if not dk.any() else "  kept by design %d px, %d black" % (dk.sum(), (dk & (out == 0)).sum())
                print("  %-15s %7d px  left %7d (%5.1f %%)  labels %s%s" %
                      (name, n, lk.sum(), 100.0 * lk.sum() / n, by, extra))
            text = black & ((masks & 4) > 0) & ~near_line
            kept = text & (out == 0)
            print("  text kept %.4f (%d of %d)" % (kept.sum() / max(1, text.sum()), kept.sum(), text.sum()))
            if dump:
                os.makedirs(dump, exist_ok=True)
                tag = "%d_%s" % (dpi, str(deg).replace(".", "p"))
                vis = np.dstack([page, page, page]).copy()
                vis[left] = (0, 0, 255)
                vis[black & (out != 0) & ~((masks & 3) > 0)] = (255, 0, 0)
                cv2.imwrite(os.path.join(dump, "left_%s.png" % tag), vis)
                cv2.imwrite(os.path.join(dump, "out_%s.png" % tag), out)
            if ocr:
                wanted = ref_forms.WORDS[:3]
                strip = ref_forms.fill_in_strip(dpi)
                ours, t1 = words_read(out[strip], wanted, dpi)
                theirs, t2 = words_read(peer(page, dpi)[strip], wanted, dpi)
                print("  tesseract fill-in words: ours %d %s, OpenCV %d %s" % (len(ours), ours, len(theirs), theirs))
                print("    read on ours: %r\n    read on OpenCV's: %r" % (" ".join(t1.split()), " ".join(t2.split())))


if __name__ == "__main__":
    main()
