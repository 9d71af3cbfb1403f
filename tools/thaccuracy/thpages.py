#!/usr/bin/python3
"""Generated scan-like text pages for measuring the dynamic threshold.

make_page(seed, blank=False) -> (gray page as uint8 array, dpi, text, kind);
blank leaves the text out and keeps all the rest. Everything comes
from the seed (numpy's PCG64) and Debian's fonts (DejaVu, Liberation,
OCR-B): lines of plain English words in a serif, sans, monospaced or
typewriter-like face, then what real scans bring: uneven light, a book
gutter or a fold, smudges, faint or heavy ink, broken and filled glyphs,
sensor noise, blur and JPEG at quality 60-90.

Each page has a main fault chosen by seed % 6 (gutter, fold, smudges, faint
ink, uneven light with heavy ink, typewriter with broken and filled
glyphs) and milder others at random. Seeds below 1000 are for tuning; the
held-out set starts at 1000.
"""
import io

import numpy as np
from PIL import Image, ImageDraw, ImageFont
from scipy import ndimage

FONTS = {
    "serif": ["/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
              "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"],
    "sans": ["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
             "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"],
    "mono": ["/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
             "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
             "/usr/share/fonts/opentype/ocr-b/OCRB.otf"],
}

WORDS = (
    "the of and to in is was for that on as with by at from his her they this which have are had not "
    "but be one all were their when there been has more who will would about into than them these "
    "time other some could only its over such two first may after years new most also made many "
    "before must through back where much well between under same last never three while state house "
    "world during small found water since every great public order against number often place "
    "paper letter record office report account county street market church river court board "
    "company family school morning evening summer winter north south station bridge garden "
    "village harbour engine machine printer ledger invoice payment receipt balance amount total "
    "second third fourth twenty thirty hundred thousand pounds shillings dollars cents "
    "received delivered ordered shipped returned signed written copied typed filed noted "
    "above below within without upon toward across along around behind beside beyond "
    "January February March April May June July August September October November December "
    "London Boston Chicago Dublin Glasgow Leeds Bristol Denver Austin Portland Salem Dover").split()


def _text_lines(rng, n_lines, n_chars):
    lines = []
    for _ in range(n_lines):
        words, length = [], 0
        while True:
            w = WORDS[rng.integers(len(WORDS))]
            if rng.random() < 0.08:
                w = str(rng.integers(1, 2000))
            if rng.random() < 0.1:
                w = w.capitalize()
            if length + len(w) + (1 if words else 0) > n_chars:
                break
            words.append(w)
            length += len(w) + (1 if len(words) > 1 else 0)
        if rng.random() < 0.3:
            words[-1] += rng.choice([".", ",", ";"])
        lines.append(" ".join(words))
    return lines


def _smooth_noise(rng, shape, sigma):
    f = ndimage.gaussian_filter(rng.standard_normal(shape).astype(np.float32), sigma)
    return f / (f.std() + 1e-6)


KINDS = ["gutter", "fold", "smudge", "faint", "light", "typewriter"]


def make_page(seed, blank=False):
    rng = np.random.default_rng(seed)
    kind = KINDS[seed % len(KINDS)]
    dpi = int(rng.choice([200, 300]))
    W, H = int(5.5 * dpi), int(7.0 * dpi)
    family = "mono" if kind == "typewriter" else str(rng.choice(["serif", "sans", "mono"]))
    font_path = FONTS[family][rng.integers(len(FONTS[family]))]
    pt = float(rng.uniform(10, 12.5)) if kind in ("faint", "typewriter") else float(rng.uniform(9, 12))
    px = int(round(pt / 72 * dpi))
    font = ImageFont.truetype(font_path, px)
    margin = int(0.45 * dpi)
    lead = int(px * rng.uniform(1.35, 1.6))
    n_lines = (H - 2 * margin) // lead
    char_w = font.getlength("n")
    n_chars = int((W - 2 * margin) / char_w) - 1
    lines = _text_lines(rng, n_lines, n_chars)

    # ink coverage, 0..1, glyph by glyph for the typewriter, line by line otherwise
    cover = Image.new("L", (W, H), 0)
    draw = ImageDraw.Draw(cover)
    strength = np.ones((H, W), np.float32)
    for i, line in enumerate(lines):
        y = margin + i * lead
        if kind == "typewriter" or (family == "mono" and rng.random() < 0.5):
            x = margin
            for ch in line:
                level = int(255 * rng.uniform(0.55, 1.0))
                draw.text((x, y + int(rng.integers(-1, 2))), ch, font=font, fill=level)
                x += char_w
        else:
            draw.text((margin, y), line, font=font, fill=255)
    ink = np.asarray(cover, np.float32) / 255.0

    # broken glyphs (holes of worn type or dry ink) and filled ones (ink spread)
    if kind == "typewriter" or rng.random() < 0.3:
        holes = _smooth_noise(rng, (H, W), 1.2)
        ink = ink * np.clip((holes + 1.1) * 1.5, 0, 1)
    if kind == "typewriter" or rng.random() < 0.25:
        spread = ndimage.grey_dilation(ink, size=(2, 2))
        patchy = _smooth_noise(rng, (H, W), dpi / 25) > 0.6
        ink = np.where(patchy, spread, ink)

    # a blank page keeps everything else of its seed: the same light,
    # shading, noise and JPEG without the text
    if blank:
        ink = np.zeros_like(ink)

    # ink darkness as reflectance of full ink; faint pages keep light ink
    if kind == "faint":
        ink_refl = rng.uniform(0.62, 0.78)
    elif kind == "light":
        ink_refl = rng.uniform(0.02, 0.08)
    else:
        ink_refl = rng.uniform(0.08, 0.35)
    paper = rng.uniform(0.84, 0.95) * (1 + 0.02 * _smooth_noise(rng, (H, W), dpi / 60))
    refl = paper * (1 - ink * (1 - ink_refl))

    # light: a slope and a vignette, then the main fault's shading
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
    gx, gy = rng.uniform(-1, 1, 2)
    slope = 0.1 if kind != "light" else 0.35
    light = 1 - slope * (0.5 + 0.5 * (gx * (xx / W - 0.5) + gy * (yy / H - 0.5)))
    r2 = ((xx / W - 0.5) ** 2 + (yy / H - 0.5) ** 2)
    light *= 1 - rng.uniform(0.05, 0.25 if kind == "light" else 0.12) * r2 * 2
    if kind == "gutter" or rng.random() < 0.15:
        width = rng.uniform(0.4, 1.0) * dpi
        depth = rng.uniform(0.55, 0.85)
        d = xx if rng.random() < 0.5 else (W - 1 - xx)
        light *= 1 - depth * np.exp(-d / width)
    if kind == "fold" or rng.random() < 0.15:
        y0 = rng.uniform(0.3, 0.7) * H
        s = rng.uniform(0.02, 0.06) * dpi
        side = rng.uniform(0.1, 0.25)
        light *= 1 - rng.uniform(0.35, 0.6) * np.exp(-((yy - y0) ** 2) / (2 * s * s))
        light *= 1 - side / (1 + np.exp(-(yy - y0) / (4 * s)))
    if kind == "smudge" or rng.random() < 0.25:
        count = int(rng.integers(3, 8)) if kind == "smudge" else int(rng.integers(1, 3))
        blot = np.zeros((H, W), np.float32)
        for _ in range(count):
            cx, cy = rng.uniform(0, W), rng.uniform(0, H)
            rx, ry = rng.uniform(0.3, 1.2) * dpi, rng.uniform(0.2, 0.8) * dpi
            a = rng.uniform(0.25, 0.55)
            e = ((xx - cx) / rx) ** 2 + ((yy - cy) / ry) ** 2
            blot = np.maximum(blot, a * np.clip(1.2 - e, 0, 1) ** 0.7)
        blot *= np.clip(1 + 0.35 * _smooth_noise(rng, (H, W), dpi / 30), 0, 2)
        light *= 1 - np.clip(ndimage.gaussian_filter(blot, dpi / 40), 0, 0.8)
    img = 255 * refl * light

    # optics and sensor
    img = ndimage.gaussian_filter(img, rng.uniform(0.5, 1.1) * dpi / 300)
    img = img + rng.normal(0, rng.uniform(2.5, 7), img.shape)
    img = np.clip(np.round(img), 0, 255).astype(np.uint8)
    buf = io.BytesIO()
    Image.fromarray(img).save(buf, "JPEG", quality=int(rng.integers(60, 91)))
    buf.seek(0)
    img = np.asarray(Image.open(buf).convert("L"))
    return img, dpi, "\n".join(lines), kind
