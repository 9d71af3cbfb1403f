"""A4 pages at 300 dpi with Code 128, EAN-13 and QR symbols made by zint.

usage: barcode_pages.py <folder>
Writes page_gray.raw and page_colour.raw (packed rows) and prints
"page <width> <height>" and then per symbol:
"symbol <text> <ink x0> <ink y0> <ink x1> <ink y1>" (inclusive).
Symbols are turned slightly (1 to 3 degrees) and pasted with their quiet
zones on a page with some text-like lines.
"""
import subprocess
import sys
import numpy as np
from PIL import Image, ImageDraw

SYMBOLS = [  # zint type, data, text zbar reads, angle, position
    ("20", "ORVANE-62", "ORVANE-62", 2.0, (300, 400)),
    ("13", "590123412345", "5901234123457", -1.5, (1300, 500)),
    ("58", "HELLO QR 62", "HELLO QR 62", 3.0, (500, 1800)),
]


def main():
    out = sys.argv[1]
    W, H = 2480, 3508
    page = Image.new("RGB", (W, H), (248, 246, 240))
    d = ImageDraw.Draw(page)
    for y in range(2600, 3300, 60):
        d.rectangle((250, y, 2200, y + 14), fill=(60, 60, 90))
    lines = []
    for kind, data, text, angle, (px, py) in SYMBOLS:
        path = "%s/sym%s.png" % (out, kind)
        extra = [] if kind == "58" else ["--notext"]
        subprocess.run(["zint", "-b", kind, "-d", data, "--scale=3", "-o", path] + extra, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sym = Image.open(path).convert("L")
        quiet = 40
        framed = Image.new("L", (sym.width + 2 * quiet, sym.height + 2 * quiet), 255)
        framed.paste(sym, (quiet, quiet))
        inv = Image.eval(framed, lambda v: 255 - v).rotate(angle, resample=Image.BILINEAR, expand=True)
        sym_mask = np.asarray(inv) > 127
        frame_mask = Image.new("L", framed.size, 255).rotate(angle, resample=Image.BILINEAR, expand=True)
        page.paste(Image.new("RGB", inv.size, (255, 255, 255)), (px, py), frame_mask)
        page.paste(Image.new("RGB", inv.size, (20, 20, 40)), (px, py), inv)
        ys, xs = np.nonzero(sym_mask)
        lines.append("symbol %s %d %d %d %d" % (text, px + xs.min(), py + ys.min(), px + xs.max(), py + ys.max()))
    a = np.asarray(page).astype(np.float32)
    a += np.random.default_rng(62).standard_normal(a.shape, dtype=np.float32) * np.float32(4)
    a = np.clip(a, 0, 255).astype(np.uint8)
    a.tofile("%s/page_colour.raw" % out)
    np.asarray(Image.fromarray(a, "RGB").convert("L")).tofile("%s/page_gray.raw" % out)
    print("page", W, H)
    for line in lines:
        print(line)


if __name__ == "__main__":
    main()
