#!/usr/bin/python3
"""Generated forms for the form-lines removal tests, and peers to compare.

usage: ref_forms.py batch <jobs.txt>   one job "op in out args..." per line
  form <dpi> <deg> <seed>   out: int32 w, h, then w*h page bytes (0 black,
                            255 white), then w*h mask bytes: 1 horizontal
                            line, 2 vertical line, 4 text, 8 crossing stroke,
                            16 short rule, comb tick or hatch (must stay),
                            32 underline pixel the removal keeps by design
                            (see kept_by_design)
  peer <w> <h> <dpi> <words>  in: w*h bytes of our output (0 black) then
                            w*h bytes of the input page; out: int32 count of
                            the fill-in words (comma separated) tesseract
                            reads in the fill-in strip of our output and of
                            the OpenCV removal of the input (openings 1 x L
                            and L x 1, L = 8 mm, subtracted), then the OpenCV
                            removal's line-pixel share removed and text share
                            kept (1/1000), measured as the test measures
                            ours, given the masks that follow the pages
Text is DejaVu Sans rendered with Pillow; the page is turned about its
centre by nearest neighbour, masks alike. Exit 77 when numpy, Pillow or
OpenCV is missing.
"""
import math
import os
import random
import subprocess
import sys
import tempfile

try:
    import numpy as np
    import cv2
    from PIL import Image, ImageDraw, ImageFont
except ImportError:
    sys.exit(77)

cv2.setNumThreads(1)  # its pool's threads only add processor time here

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
WORDS = ["Jog", "jumpy", "gypsy", "quay", "pygmy", "judge", "glyph"]


def mm(v, dpi):
    return int(round(v * dpi / 25.4))


# Kinds of line pixels in the kind map of form_layers().
KINDS = {1: "underline 1", 2: "underline 2", 3: "underline 3", 4: "table rows", 5: "table columns",
         6: "box top/bottom", 7: "box sides", 8: "comb line", 9: "comb ticks", 10: "20 mm rule"}


def fill_in_strip(dpi):
    """Rows and columns of the three underlined fill-in fields (without their
    labels): tesseract reads the fill-in words there only, since the table's
    cells hold the same words cut to four letters."""
    return np.s_[mm(9, dpi):mm(37, dpi), mm(22, dpi):mm(72, dpi)]


def kept_by_design(masks, kinds, x0, x1, y0, y1, kind, dpi):
    """Marks (32) the pixels of an underline that the removal keeps on
    purpose. Text and strokes touching the line make one component with it;
    the line is taken out only at positions where the bands beside it hold
    none of the component's ink (columns x0..x1 with text or strokes within
    rows y0..y1), and only over free stretches of at least the minimal line
    length (8 mm, d * 80 / 254): shorter ones, such as the few millimetres
    before the fill-in word or between a word and the line's end, stay."""
    minimal = dpi * 80 // 254
    band = masks[y0:y1 + 1, x0:x1 + 1]
    kept = np.any((band & (4 | 8)) > 0, axis=0)
    i, n = 0, len(kept)
    while i < n:
        if kept[i]:
            i += 1
            continue
        j = i
        while j < n and not kept[j]:
            j += 1
        if j - i < minimal:
            kept[i:j] = True
        i = j
    sel = np.zeros(masks.shape, bool)
    sel[y0:y1 + 1, x0:x1 + 1] = kept[None, :]
    masks[sel & (kinds == kind)] |= 32


def form(dpi, deg, seed):
    W, H, pg, masks, _ = form_layers(dpi, deg, seed)
    head = np.array([W, H], np.int32).tobytes()
    return head + pg.tobytes() + masks.tobytes()


def form_layers(dpi, deg, seed):
    """The page (0 black), its masks and a map of the line kinds (KINDS)."""
    rnd = random.Random(seed)
    W, H = mm(110, dpi), mm(90, dpi)
    page = Image.new("L", (W, H), 255)
    masks = np.zeros((H, W), np.uint8)
    kinds = np.zeros((H, W), np.uint8)
    ink = np.zeros((H, W), bool)
    d = ImageDraw.Draw(page)
    font = ImageFont.truetype(FONT, max(8, mm(3.2, dpi)))
    small = ImageFont.truetype(FONT, max(7, mm(2.6, dpi)))

    def text(x, y, s, f=font):
        layer = Image.new("L", (W, H), 0)
        ImageDraw.Draw(layer).text((x, y), s, fill=255, font=f)
        a = np.array(layer) > 127
        d.text((x, y), s, fill=0, font=f)
        masks[a] |= 4

    def hline(x0, x1, y, t, kind, ragged=True):
        for x in range(x0, x1 + 1):
            j = rnd.random() < 0.05 if ragged else False
            top = y - (1 if j and rnd.random() < 0.5 else 0)
            bottom = y + t - 1 + (1 if j and rnd.random() < 0.5 else 0)
            ink[top:bottom + 1, x] = True
            masks[top:bottom + 1, x] |= 1
            kinds[top:bottom + 1, x] = kind

    def vline(x, y0, y1, t, kind, ragged=True, bit=2):
        for y in range(y0, y1 + 1):
            j = rnd.random() < 0.05 if ragged else False
            left = x - (1 if j and rnd.random() < 0.5 else 0)
            right = x + t - 1 + (1 if j and rnd.random() < 0.5 else 0)
            ink[y, left:right + 1] = True
            masks[y, left:right + 1] |= bit
            kinds[y, left:right + 1] = kind

    def thick(px300):
        return max(1, int(round(px300 * dpi / 300)))

    text(mm(5, dpi), mm(3, dpi), "Application form 2026")
    # Underlined fill-in fields with text whose descenders cross the line.
    fields = []
    for k in range(3):
        y = mm(16 + 8 * k, dpi)
        text(mm(5, dpi), y - mm(4, dpi), "Field %d:" % (k + 1), small)
        x0, x1 = mm(24, dpi), mm(70, dpi)
        t = thick(1 + k)
        hline(x0, x1, y, t, 1 + k)
        fields.append((x0, x1, y, t, 1 + k))
        word = WORDS[k]
        asc = font.getbbox(word)
        base = font.getmetrics()[0]
        text(x0 + mm(4, dpi), y - base + t // 2, word)
    # A handwriting stroke crossing the last underline.
    y = mm(32, dpi)
    pts = []
    for i in range(60):
        u = i / 59
        pts.append((mm(58, dpi) + u * mm(10, dpi), y - mm(3, dpi) + u * mm(6, dpi) + math.sin(u * 6) * mm(1, dpi)))
    layer = Image.new("L", (W, H), 0)
    ImageDraw.Draw(layer).line(pts, fill=255, width=thick(3))
    d.line(pts, fill=0, width=thick(3))
    masks[np.array(layer) > 127] |= 8
    for x0, x1, y, t, kind in fields:
        kept_by_design(masks, kinds, x0, x1, y - mm(6, dpi), y + mm(6, dpi), kind, dpi)
    # A ruled table, 3 x 3, text in the cells.
    tx, ty, cw, ch = mm(5, dpi), mm(42, dpi), mm(24, dpi), mm(8, dpi)
    t = thick(2)
    for r in range(4):
        hline(tx, tx + 3 * cw, ty + r * ch, t, 4)
    for c in range(4):
        vline(tx + c * cw, ty, ty + 3 * ch + t - 1, t, 5)
    for r in range(3):
        for c in range(3):
            text(tx + c * cw + mm(2, dpi), ty + r * ch + mm(1.8, dpi), WORDS[(r * 3 + c) % len(WORDS)][:4], small)
    # A boxed section with text inside.
    bx, by, bw, bh = mm(80, dpi), mm(42, dpi), mm(26, dpi), mm(24, dpi)
    t = thick(2)
    hline(bx, bx + bw, by, t, 6)
    hline(bx, bx + bw, by + bh, t, 6)
    vline(bx, by, by + bh + t - 1, t, 7)
    vline(bx + bw, by, by + bh + t - 1, t, 7)
    text(bx + mm(2, dpi), by + mm(3, dpi), "Notes", small)
    text(bx + mm(2, dpi), by + mm(10, dpi), "pay", small)
    # A comb field: an underline with short ticks 10 mm apart. The ticks,
    # 2.5 mm, are below the minimal line length (8 mm): they stay.
    y = mm(76, dpi)
    t = thick(2)
    hline(mm(5, dpi), mm(55, dpi), y, t, 8)
    for k in range(6):
        x = mm(5 + 10 * k, dpi)
        vline(x, y - mm(2.5, dpi), y - 1, t, 9, False, 16)
    # A hatch block and a 10 mm rule that must stay; a 20 mm rule that goes.
    hx, hy, hs = mm(62, dpi), mm(70, dpi), mm(11, dpi)
    step = mm(1, dpi)
    yy, xx = np.mgrid[0:hs, 0:hs]
    hatch = (((xx + yy) % step) < thick(1)) | (((xx - yy) % step) < thick(1))
    ink[hy:hy + hs, hx:hx + hs] |= hatch
    masks[hy:hy + hs, hx:hx + hs][hatch] |= 16
    y = mm(84, dpi)
    ink[y:y + thick(2), mm(80, dpi):mm(90, dpi)] = True
    masks[y:y + thick(2), mm(80, dpi):mm(90, dpi)] |= 16
    hline(mm(80, dpi), mm(100, dpi), mm(88, dpi) - thick(2), thick(2), 10, False)
    pg = np.array(page)
    pg = np.where((pg < 128) | ink, 0, 255).astype(np.uint8)
    if deg != 0:
        M = cv2.getRotationMatrix2D((W / 2, H / 2), -deg, 1.0)
        pg = cv2.warpAffine(pg, M, (W, H), flags=cv2.INTER_NEAREST, borderValue=255)
        masks = cv2.warpAffine(masks, M, (W, H), flags=cv2.INTER_NEAREST, borderValue=0)
        kinds = cv2.warpAffine(kinds, M, (W, H), flags=cv2.INTER_NEAREST, borderValue=0)
    return W, H, pg, masks, kinds


def ocr(img):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "p.png")
        cv2.imwrite(path, img)
        try:
            env = dict(os.environ, OMP_THREAD_LIMIT="1")
            r = subprocess.run(["tesseract", path, "-", "--psm", "11"], capture_output=True, text=True, timeout=120,
                               env=env)
        except (OSError, subprocess.TimeoutExpired):
            return None
        return r.stdout


def peer(raw, w, h, dpi, words):
    n = w * h
    ours = raw[:n].reshape(h, w)
    page = raw[n:2 * n].reshape(h, w)
    masks = raw[2 * n:3 * n].reshape(h, w)
    ink = (page == 0).astype(np.uint8) * 255
    L = mm(8, dpi)
    lines = cv2.morphologyEx(ink, cv2.MORPH_OPEN, np.ones((1, L), np.uint8)) | cv2.morphologyEx(
        ink, cv2.MORPH_OPEN, np.ones((L, 1), np.uint8))
    peer_ink = ink & ~lines
    peer_img = np.where(peer_ink > 0, 0, 255).astype(np.uint8)
    ours_img = np.where(ours == 0, 0, 255).astype(np.uint8)
    wanted = words.split(",")
    counts = []
    strip = fill_in_strip(dpi)
    for img in (ours_img, peer_img):
        t = ocr(img[strip])
        if t is None:
            return np.array([-1, -1, 0, 0], np.int32)
        counts.append(sum(1 for wd in wanted if wd in t))
    near_text = cv2.dilate(((masks & (4 | 8 | 16)) > 0).astype(np.uint8), np.ones((5, 5), np.uint8)) > 0
    near_line = cv2.dilate(((masks & 3) > 0).astype(np.uint8), np.ones((5, 5), np.uint8)) > 0
    line = ((masks & 3) > 0) & ((masks & 32) == 0) & ~near_text & (page == 0)
    text = ((masks & 4) > 0) & ~near_line & (page == 0)
    removed = int(1000 * np.count_nonzero(line & (peer_ink == 0)) / max(1, np.count_nonzero(line)))
    kept = int(1000 * np.count_nonzero(text & (peer_ink > 0)) / max(1, np.count_nonzero(text)))
    return np.array(counts + [removed, kept], np.int32)


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "batch":
        raise SystemExit(__doc__)
    with open(sys.argv[2]) as jobs:
        for line in jobs:
            parts = line.split()
            if not parts:
                continue
            op, src, dst, args = parts[0], parts[1], parts[2], parts[3:]
            if op == "form":
                out = form(int(args[0]), float(args[1]), int(args[2]))
                with open(dst, "wb") as f:
                    f.write(out)
            elif op == "peer":
                raw = np.fromfile(src, np.uint8)
                peer(raw, int(args[0]), int(args[1]), int(args[2]), args[3]).tofile(dst)
            else:
                raise SystemExit("unknown op " + op)


if __name__ == "__main__":
    main()
