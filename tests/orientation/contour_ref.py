#!/usr/bin/python3
"""Text tiles in several Hershey fonts and their contours by OpenCV.

Writes into the given folder, per tile k: tile<k>.raw (600 x 600 bytes, 255
text, 0 ground, frame cleared) and tile<k>.txt with one line per contour:
kind (0 outer, 1 hole), point count, x, y, width, height, then the points
as x y pairs.
Exit 77 when OpenCV is missing.
"""
import os
import random
import sys

try:
    import cv2
    import numpy as np
except ImportError:
    sys.exit(77)

FONTS = [cv2.FONT_HERSHEY_SIMPLEX, cv2.FONT_HERSHEY_DUPLEX, cv2.FONT_HERSHEY_COMPLEX,
         cv2.FONT_HERSHEY_TRIPLEX, cv2.FONT_HERSHEY_SCRIPT_SIMPLEX, cv2.FONT_HERSHEY_PLAIN]
CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@#&%"


def tile(k, font):
    rnd = random.Random(1000 + k)
    img = np.zeros((600, 600), np.uint8)
    y = 40
    while y < 580:
        scale = rnd.choice([0.8, 1.0, 1.4, 2.0])
        thick = rnd.choice([2, 3, 4])
        text = "".join(rnd.choice(CHARS) for _ in range(rnd.randint(6, 14)))
        cv2.putText(img, text, (rnd.randint(-20, 40), y), font, scale, 255, thick, cv2.LINE_8)
        y += int(30 * scale) + rnd.randint(5, 20)
    img[0, :] = 0
    img[599, :] = 0
    img[:, 0] = 0
    img[:, 599] = 0
    return img


def main(out):
    for k, font in enumerate(FONTS):
        img = tile(k, font)
        img.tofile(os.path.join(out, "tile%d.raw" % k))
        res = cv2.findContours(img.copy(), cv2.RETR_CCOMP, cv2.CHAIN_APPROX_NONE)
        contours, hierarchy = res[-2], res[-1]
        with open(os.path.join(out, "tile%d.txt" % k), "w") as f:
            for i, c in enumerate(contours):
                x, y, w, h = cv2.boundingRect(c)
                kind = 0 if hierarchy[0][i][3] < 0 else 1
                f.write("%d %d %d %d %d %d" % (kind, len(c), x, y, w, h))
                f.write("".join(" %d %d" % (p[0][0], p[0][1]) for p in c) + "\n")
    print(len(FONTS))


if __name__ == "__main__":
    main(sys.argv[1])
