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

make_difficult_page(seed, blank=False) -> the same four values for the
difficult pages: shaded photocopies, smudged newspaper columns, unevenly
lit curved catalogue pages and faint newspaper pages (seed % 4), in
old-style and newspaper faces (EB Garamond, TeX Gyre) as well as plain ones.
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


# Difficult pages: the kinds of real scans on which one setting of the
# threshold does not serve every page. make_difficult_page(seed) picks the
# kind by seed % 4; seeds below 1000 are for tuning, 1000 and up held out.
OLD_FACES = ["/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf",
             "/usr/share/fonts/opentype/ebgaramond/EBGaramond08-Regular.otf",
             "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrepagella-regular.otf",
             "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrebonum-regular.otf"]
NEWS_FACES = ["/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyretermes-regular.otf",
              "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
              "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreschola-regular.otf",
              "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf"]
PLAIN_FACES = ["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
               "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
               "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf",
               "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"]

DIFFICULT_KINDS = ["shaded", "newsprint", "catalogue", "faintnews"]


def _cover(rng, W, H, font_path, px, lead, margin_x, margin_y, wear):
    """Ink coverage 0..1 of lines of text, with worn type (holes) and ink spread."""
    font = ImageFont.truetype(font_path, px)
    n_lines = max(1, (H - 2 * margin_y) // lead)
    n_chars = max(4, int((W - 2 * margin_x) / font.getlength("n")) - 1)
    lines = _text_lines(rng, n_lines, n_chars)
    cover = Image.new("L", (W, H), 0)
    draw = ImageDraw.Draw(cover)
    for i, line in enumerate(lines):
        draw.text((margin_x, margin_y + i * lead), line, font=font, fill=255)
    ink = np.asarray(cover, np.float32) / 255.0
    if wear > 0:
        holes = _smooth_noise(rng, (H, W), 1.0)
        ink = ink * np.clip((holes + 2.2 - wear) * 1.2, 0, 1)
    return ink, lines


def _jpeg(img, quality):
    img = np.clip(np.round(img), 0, 255).astype(np.uint8)
    buf = io.BytesIO()
    Image.fromarray(img).save(buf, "JPEG", quality=int(quality))
    buf.seek(0)
    return np.asarray(Image.open(buf).convert("L"))


def _shaded(rng, blank):
    """A photocopy whose paper darkens across the page, with toner grain."""
    dpi = 150
    W, H = int(rng.uniform(5.5, 7.0) * dpi), int(rng.uniform(6.5, 8.5) * dpi)
    face = (OLD_FACES + NEWS_FACES)[rng.integers(len(OLD_FACES) + len(NEWS_FACES))]
    px = int(round(rng.uniform(10.5, 12.5) / 72 * dpi))
    ink, lines = _cover(rng, W, H, face, px, int(px * rng.uniform(1.3, 1.55)), int(0.5 * dpi), int(0.5 * dpi), 0.3)
    if blank:
        ink = np.zeros_like(ink)
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
    left, right = rng.uniform(222, 236), rng.uniform(128, 150)
    t = np.clip(xx / W + 0.05 * _smooth_noise(rng, (H, W), dpi), 0, 1) ** rng.uniform(0.9, 1.6)
    paper = left + (right - left) * t
    paper = paper + 3 * _smooth_noise(rng, (H, W), dpi / 20)
    dark = np.clip((230 - paper) / 90, 0, 1)
    # toner grain: specks and a coarse mottle that grow with the shading
    grain = (rng.random((H, W)) < 0.04 * dark).astype(np.float32)
    grain = ndimage.grey_dilation(grain, size=(2, 2)) * rng.uniform(0.3, 0.7, (H, W))
    mottle = _smooth_noise(rng, (H, W), 1.2) * (4 + 10 * dark)
    level = paper * (1 - 0.55 * grain) + mottle
    inklvl = rng.uniform(42, 58) + 6 * _smooth_noise(rng, (H, W), 3)
    img = level * (1 - ink) + inklvl * ink
    img = ndimage.gaussian_filter(img, rng.uniform(0.5, 0.8))
    img = img + rng.normal(0, rng.uniform(2, 4), img.shape)
    return _jpeg(img, rng.integers(70, 81)), dpi, "\n".join(lines)


def _newsprint(rng, blank):
    """A newspaper column: paper smeared darker in patches, smears over the text."""
    dpi = 300
    W, H = int(rng.uniform(2.2, 3.2) * dpi), int(rng.uniform(4.0, 5.5) * dpi)
    face = NEWS_FACES[rng.integers(len(NEWS_FACES))]
    px = int(round(rng.uniform(8.5, 10) / 72 * dpi))
    ink, lines = _cover(rng, W, H, face, px, int(px * rng.uniform(1.15, 1.3)), int(0.2 * dpi), int(0.25 * dpi), 0.4)
    if blank:
        ink = np.zeros_like(ink)
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
    # paper: 230, with broad smeared patches at about 175
    patch = ndimage.gaussian_filter((_smooth_noise(rng, (H, W), dpi / 3) > rng.uniform(0.2, 0.7)).astype(np.float32),
                                    dpi / 15)
    paper = 230 - rng.uniform(45, 60) * patch + 4 * _smooth_noise(rng, (H, W), 2)
    # smears: strokes 1-3 mm wide at about 100-150, dragged across the text
    smear = np.zeros((H, W), np.float32)
    for _ in range(int(rng.integers(5, 10))):
        x0, y0 = rng.uniform(0.15 * W, 0.85 * W), rng.uniform(0.1 * H, 0.9 * H)
        ang = rng.uniform(0, np.pi)
        length = rng.uniform(0.4, 1.5) * dpi
        width = rng.uniform(1, 3) / 25.4 * dpi
        u = (xx - x0) * np.cos(ang) + (yy - y0) * np.sin(ang)
        v = -(xx - x0) * np.sin(ang) + (yy - y0) * np.cos(ang)
        body = np.exp(-(v / (width / 2)) ** 8) * np.clip(1 - np.abs(u) / (length / 2), 0, 1) ** 0.3
        smear = np.maximum(smear, body * rng.uniform(0.6, 1.0))
    smear *= np.clip(1 + 0.3 * _smooth_noise(rng, (H, W), 4), 0, 1.5)
    smear = ndimage.gaussian_filter(smear, 1)
    smear_level = rng.uniform(100, 150)
    level = paper + (smear_level - paper) * np.clip(smear, 0, 1)
    inklvl = rng.uniform(34, 46) + 5 * _smooth_noise(rng, (H, W), 2)
    img = level * (1 - ink) + np.minimum(inklvl, level) * ink
    img = ndimage.gaussian_filter(img, rng.uniform(0.7, 1.1))
    img = img + rng.normal(0, rng.uniform(3, 6), img.shape)
    return _jpeg(img, rng.integers(70, 86)), dpi, "\n".join(lines)


def _catalogue(rng, blank):
    """A catalogue page photographed or scanned curved: lines bend towards the
    binding and the light falls from 230 to about 150 across the page."""
    dpi = 250
    W, H = int(rng.uniform(5.0, 6.0) * dpi), int(rng.uniform(6.5, 7.5) * dpi)
    face = (PLAIN_FACES + NEWS_FACES)[rng.integers(len(PLAIN_FACES) + len(NEWS_FACES))]
    px = int(round(rng.uniform(8.5, 10.5) / 72 * dpi))
    ink, lines = _cover(rng, W, H, face, px, int(px * rng.uniform(1.3, 1.5)), int(0.45 * dpi), int(0.5 * dpi), 0.2)
    if blank:
        ink = np.zeros_like(ink)
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
    # the curl: the side at the binding rises and is squeezed
    side = rng.random() < 0.5
    d = (xx / W) if side else (1 - xx / W)  # 0 at the binding
    curl = np.clip(1 - d / rng.uniform(0.35, 0.6), 0, 1) ** 2
    lift = rng.uniform(0.08, 0.18) * dpi
    sy = yy + lift * curl * (yy / H - 0.5) * 2 + 0.3 * lift * curl
    sx = xx + (0.25 * lift * curl if side else -0.25 * lift * curl)
    ink = ndimage.map_coordinates(ink, [sy, sx], order=1, mode="constant", cval=0.0)
    hi, lo = rng.uniform(222, 234), rng.uniform(145, 160)
    paper = lo + (hi - lo) * (1 - np.clip(curl + 0.6 * (1 - d) * rng.uniform(0.3, 0.8), 0, 1))
    paper = paper * (1 + 0.015 * _smooth_noise(rng, (H, W), dpi / 40))
    inklvl = rng.uniform(18, 32) + 4 * _smooth_noise(rng, (H, W), 3)
    img = paper * (1 - ink) + inklvl * ink
    sigma = rng.uniform(0.7, 1.2)
    img = (1 - curl) * ndimage.gaussian_filter(img, sigma) + curl * ndimage.gaussian_filter(img, 2 * sigma)
    img = img + rng.normal(0, rng.uniform(2.5, 5), img.shape)
    return _jpeg(img, rng.integers(75, 91)), dpi, "\n".join(lines)


def _faintnews(rng, blank):
    """A newspaper page with very faint ink on white paper."""
    dpi = 300
    W, H = int(rng.uniform(4.0, 5.0) * dpi), int(rng.uniform(4.5, 6.0) * dpi)
    face = (NEWS_FACES + OLD_FACES)[rng.integers(len(NEWS_FACES) + len(OLD_FACES))]
    pitch = int(rng.integers(26, 33))
    px = int(round(pitch / rng.uniform(1.2, 1.3)))
    ink, lines = _cover(rng, W, H, face, px, pitch, int(0.3 * dpi), int(0.3 * dpi), 0.5)
    if blank:
        ink = np.zeros_like(ink)
    paper = rng.uniform(244, 250) + 2 * _smooth_noise(rng, (H, W), dpi / 30)
    inklvl = rng.uniform(190, 215) + 6 * _smooth_noise(rng, (H, W), 6)
    img = paper * (1 - ink) + inklvl * ink
    img = ndimage.gaussian_filter(img, rng.uniform(0.8, 1.2))
    img = img + rng.normal(0, rng.uniform(2, 3.5), img.shape)
    return _jpeg(img, rng.integers(70, 81)), dpi, "\n".join(lines)


def make_difficult_page(seed, blank=False):
    rng = np.random.default_rng([seed, 90])
    kind = DIFFICULT_KINDS[seed % len(DIFFICULT_KINDS)]
    make = {"shaded": _shaded, "newsprint": _newsprint, "catalogue": _catalogue, "faintnews": _faintnews}[kind]
    img, dpi, text = make(rng, blank)
    return img, dpi, text, kind
