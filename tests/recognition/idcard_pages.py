"""Synthetic identity cards and other pages for the card detector tests.

usage: idcard_pages.py <folder> [name ...]
Writes <name>.raw (packed rows, RGB or gray) for every page, or only for the
pages named, and prints one line per page: name width height channels
expected. Each page draws its noise from a generator of its own, so a page
comes out the same whether it is made alone or with the others.

Cards are 85.6 x 54 mm, laid out on a 500-unit-wide grid like the printed
fields of the two sides, in Chinese text (WenQuanYi Zen Hei), on a patterned
background, then blurred and given noise.
"""
import sys
import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"
INK = (25, 25, 30)


def text_block(draw_img, text, box, s, colour=INK, bold=1):
    """Renders text and stretches it over box (grid units x0, y0, x1, y1)."""
    x0, y0, x1, y1 = box
    w, h = int(round((x1 - x0) * s)), int(round((y1 - y0) * s))
    font = ImageFont.truetype(FONT, 96)
    tmp = Image.new("L", (96 * (len(text) + 1), 140), 0)
    ImageDraw.Draw(tmp).text((10, 10), text, font=font, fill=255, stroke_width=bold, stroke_fill=255)
    tmp = tmp.crop(tmp.getbbox()).resize((w, h), Image.LANCZOS)
    ink = Image.new("RGB", (w, h), colour)
    draw_img.paste(ink, (int(round(x0 * s)), int(round(y0 * s))), tmp)


def background(W, H, rng, tint):
    yy = np.arange(H, dtype=np.float32)[:, None]
    xx = np.arange(W, dtype=np.float32)[None, :]
    wave = 8 * np.sin(xx / W * 40) * np.cos(yy / H * 25) + 5 * np.sin((xx + yy) / W * 90)
    base = np.array(tint, np.float32)
    return Image.fromarray(np.clip(base + wave[..., None], 0, 255).astype(np.uint8), "RGB")


def front(dpi, rng):
    W, H = int(round(85.6 / 25.4 * dpi)), int(round(54 / 25.4 * dpi))
    s = W / 500.0
    img = background(W, H, rng, (236, 238, 246))
    d = ImageDraw.Draw(img)
    text_block(img, "姓名 王小明", (36, 42, 170, 67), s)
    text_block(img, "性别 男   民族 汉", (36, 80, 226, 106), s)
    text_block(img, "出生 1990年5月17日", (36, 118, 268, 144), s)
    text_block(img, "住址 北京市东城区长安街", (36, 159, 310, 187), s)
    text_block(img, "公民身份号码", (36, 258, 160, 284), s, bold=3)
    text_block(img, "110101199005170011", (174, 260, 450, 286), s, bold=3)
    # photo: a dark head and shoulders on a light ground
    px0, py0, px1, py1 = [int(v * s) for v in (322, 46, 470, 236)]
    d.rectangle((px0, py0, px1, py1), fill=(225, 232, 240))
    cx = (px0 + px1) // 2
    d.ellipse((cx - 38 * s, py0 + 25 * s, cx + 38 * s, py0 + 120 * s), fill=(50, 40, 35))
    d.ellipse((cx - 70 * s, py0 + 115 * s, cx + 70 * s, py1 + 60 * s), fill=(40, 45, 60))
    return img


def rear(dpi, rng):
    W, H = int(round(85.6 / 25.4 * dpi)), int(round(54 / 25.4 * dpi))
    s = W / 500.0
    img = background(W, H, rng, (240, 236, 230))
    d = ImageDraw.Draw(img)
    # emblem: a red disc with a star and rings
    d.ellipse((30 * s, 30 * s, 112 * s, 115 * s), fill=(190, 30, 30))
    d.regular_polygon((71 * s, 60 * s, 12 * s), 5, fill=(230, 190, 40))
    d.arc((42 * s, 45 * s, 100 * s, 104 * s), 20, 160, fill=(230, 190, 40), width=max(1, int(2 * s)))
    text_block(img, "中华人民共和国", (160, 27, 434, 62), s, bold=3)
    for ch, (x0, x1) in zip("居民身份证", ((149, 190), (214, 252), (280, 316), (346, 379), (411, 449))):
        text_block(img, ch, (x0, 86, x1, 129), s, bold=6)
    text_block(img, "签发机关", (121, 230, 191, 249), s, bold=3)
    text_block(img, "北京市公安局", (208, 230, 331, 250), s, bold=3)
    text_block(img, "有效期限", (121, 271, 193, 292), s, bold=3)
    text_block(img, "2010.01.01-2030.01.01", (208, 271, 411, 292), s, bold=3)
    return img


def other_card(dpi, rng):
    """A card-sized page of another layout: a business card."""
    W, H = int(round(85.6 / 25.4 * dpi)), int(round(54 / 25.4 * dpi))
    s = W / 500.0
    img = background(W, H, rng, (250, 250, 250))
    text_block(img, "华星科技有限公司", (200, 30, 470, 60), s, bold=2)
    text_block(img, "李四 销售经理", (200, 120, 420, 145), s)
    text_block(img, "电话 010-12345678", (200, 200, 460, 220), s)
    ImageDraw.Draw(img).rectangle((20 * s, 20 * s, 120 * s, 120 * s), fill=(30, 80, 160))
    return img


def a4_text(dpi, landscape):
    W, H = int(8.27 * dpi), int(11.69 * dpi)
    if landscape:
        W, H = H, W
    img = Image.new("RGB", (W, H), (250, 250, 250))
    d = ImageDraw.Draw(img)
    font = ImageFont.truetype(FONT, int(dpi * 0.14))
    y = int(dpi * 0.8)
    while y < H - dpi * 0.8:
        d.text((int(dpi * 0.8), y), "这是一个普通的文本页面，用于测试身份证检测。" * 2, font=font, fill=INK)
        y += int(dpi * 0.25)
    return img


def blur(img, dpi):
    return img.filter(ImageFilter.GaussianBlur(0.6 * dpi / 300))


def finish(blurred, rng, gray, turned):
    """Noise on a blurred page, then the turn and the gray conversion."""
    a = np.asarray(blurred).astype(np.float32)
    a += rng.standard_normal(a.shape, dtype=np.float32) * np.float32(5)
    img = Image.fromarray(np.clip(a, 0, 255).astype(np.uint8), "RGB")
    if turned:
        img = img.rotate(180)
    return img.convert("L") if gray else img


def page_list():
    """(name, maker of the blurred page, gray, turned, expected) in a fixed order."""
    pages = []
    for side, make in (("front", front), ("rear", rear)):
        for dpi in (300, 600):
            for gray in (False, True):
                for turned in (False, True):
                    name = "%s_%d_%s_%s" % (side, dpi, "gray" if gray else "colour", "turned" if turned else "upright")
                    pages.append((name, (side, dpi), lambda m=make, d=dpi: blur(m(d, None), d), gray, turned, 1))
    pages.append(("business_card", "business", lambda: blur(other_card(300, None), 300), False, False, 0))
    pages.append(("a4_text_portrait", "portrait", lambda: blur(a4_text(150, False), 150), True, False, 0))
    pages.append(("a4_text_landscape", "landscape", lambda: blur(a4_text(150, True), 150), True, False, 0))
    return pages


def main():
    out = sys.argv[1]
    wanted = set(sys.argv[2:])
    W, H = int(round(85.6 / 25.4 * 300)), int(round(54 / 25.4 * 300))
    made = []
    if not wanted or "blank_card" in wanted:
        made.append(("blank_card", Image.new("L", (W, H), 245), 0))
    bases = {}
    for index, (name, key, make, gray, turned, expected) in enumerate(page_list()):
        if wanted and name not in wanted:
            continue
        if key not in bases:
            bases[key] = make()
        rng = np.random.default_rng([62, index])
        made.append((name, finish(bases[key], rng, gray, turned), expected))
    for name, img, expected in made:
        a = np.asarray(img)
        a.tofile("%s/%s.raw" % (out, name))
        print(name, img.size[0], img.size[1], 1 if a.ndim == 2 else 3, expected)


if __name__ == "__main__":
    main()
