#!/usr/bin/python3
"""Reference of the driver's software conversion, written from the algorithm's
description independently of the C++ code.

  swconvert_ref.py bw IN OUT
  swconvert_ref.py halftone IN OUT pattern baseLine pixels lines
  swconvert_ref.py ed IN OUT baseLine pixels lines
  swconvert_ref.py scale IN OUT S_pix S_lines S_mode half S_bytes S_base T_pix T_lines T_mode T_size T_bytes T_base xrate yrate

scale reads the source double buffer (2 x half bytes) and writes
"transferred needMore" on the first line of OUT followed by the bytes written.
"""
import sys

TABLE = [
    [[127, 201, 174, 147, 120, 46, 73, 100], [103, 83, 56, 110, 137, 157, 184, 130], [53, 19, 26, 90, 194, 228, 221, 151], [76, 39, 32, 63, 164, 208, 215, 178], [117, 46, 70, 97, 124, 201, 171, 144], [140, 161, 188, 134, 107, 86, 59, 113], [194, 228, 221, 154, 53, 19, 26, 93], [167, 208, 215, 181, 80, 39, 32, 66]],
    [[127, 140, 130, 144, 134, 147, 124, 137], [154, 167, 157, 171, 161, 174, 151, 164], [181, 194, 184, 198, 188, 201, 178, 191], [208, 221, 211, 225, 215, 228, 205, 218], [19, 32, 22, 36, 26, 39, 16, 29], [46, 59, 49, 63, 53, 66, 43, 56], [73, 86, 76, 90, 80, 93, 70, 83], [100, 113, 103, 117, 107, 120, 97, 110]],
    [[127, 154, 181, 208, 19, 46, 73, 100], [140, 167, 194, 221, 32, 59, 86, 113], [130, 157, 184, 211, 22, 49, 76, 103], [144, 171, 198, 225, 36, 63, 90, 117], [134, 161, 188, 215, 26, 53, 80, 107], [147, 174, 201, 228, 39, 66, 93, 120], [124, 151, 178, 205, 16, 43, 70, 97], [137, 164, 191, 218, 29, 56, 83, 110]],
    [[127, 46, 154, 26, 134, 53, 161, 19], [73, 208, 100, 188, 80, 215, 120, 181], [167, 32, 140, 66, 174, 39, 147, 59], [113, 194, 86, 228, 120, 201, 93, 221], [134, 53, 161, 19, 127, 46, 154, 26], [80, 215, 120, 181, 73, 208, 100, 188], [174, 39, 147, 59, 167, 32, 140, 66], [120, 201, 93, 221, 113, 194, 86, 228]],
    [[124, 137, 97, 110, 124, 137, 97, 110], [29, 151, 83, 16, 29, 151, 83, 16], [43, 164, 70, 56, 43, 164, 70, 56], [191, 178, 218, 205, 191, 178, 218, 205], [124, 137, 97, 110, 124, 137, 97, 110], [29, 151, 83, 16, 29, 151, 83, 16], [43, 164, 70, 56, 43, 164, 70, 56], [191, 178, 218, 205, 191, 178, 218, 205]],
    [[124, 97, 56, 137, 124, 97, 56, 137], [83, 43, 178, 110, 83, 43, 178, 110], [29, 164, 205, 70, 29, 164, 205, 70], [151, 191, 218, 16, 151, 191, 218, 16], [124, 97, 56, 137, 124, 97, 56, 137], [83, 43, 178, 110, 83, 43, 178, 110], [29, 164, 205, 70, 29, 164, 205, 70], [151, 191, 218, 16, 151, 191, 218, 16]],
    [[191, 70, 124, 178, 191, 70, 124, 178], [205, 151, 97, 218, 205, 151, 97, 218], [83, 29, 43, 164, 83, 29, 43, 164], [137, 16, 56, 110, 137, 16, 56, 110], [191, 70, 124, 178, 191, 70, 124, 178], [205, 151, 97, 218, 205, 151, 97, 218], [83, 29, 43, 164, 83, 29, 43, 164], [137, 16, 56, 110, 137, 16, 56, 110]],
    [[45, 155, 234, 237, 81, 165, 233, 236], [194, 217, 240, 244, 200, 220, 240, 243], [229, 235, 111, 175, 231, 235, 135, 185], [238, 241, 206, 223, 238, 242, 211, 227], [98, 170, 233, 236, 63, 160, 234, 237], [203, 221, 239, 243, 197, 218, 240, 245], [232, 235, 147, 189, 230, 235, 122, 180], [238, 242, 214, 228, 238, 241, 208, 225]],
    [[127, 46, 154, 26, 134, 53, 161, 19], [73, 208, 100, 188, 80, 215, 120, 181], [167, 32, 140, 66, 174, 39, 147, 59], [113, 194, 86, 228, 120, 201, 93, 221], [134, 53, 161, 19, 127, 46, 154, 26], [80, 215, 120, 181, 73, 208, 100, 188], [174, 39, 147, 59, 167, 32, 140, 66], [120, 201, 93, 221, 113, 194, 86, 228]],
    [[124, 137, 97, 110, 124, 137, 97, 110], [29, 151, 83, 16, 29, 151, 83, 16], [43, 164, 70, 56, 43, 164, 70, 56], [191, 178, 218, 205, 191, 178, 218, 205], [124, 137, 97, 110, 124, 137, 97, 110], [29, 151, 83, 16, 29, 151, 83, 16], [43, 164, 70, 56, 43, 164, 70, 56], [191, 178, 218, 205, 191, 178, 218, 205]],
    [[124, 97, 56, 137, 124, 97, 56, 137], [83, 43, 178, 110, 83, 43, 178, 110], [29, 164, 205, 70, 29, 164, 205, 70], [151, 191, 218, 16, 151, 191, 218, 16], [124, 97, 56, 137, 124, 97, 56, 137], [83, 43, 178, 110, 83, 43, 178, 110], [29, 164, 205, 70, 29, 164, 205, 70], [151, 191, 218, 16, 151, 191, 218, 16]],
    [[191, 70, 124, 178, 191, 70, 124, 178], [205, 151, 97, 218, 205, 151, 97, 218], [83, 29, 43, 164, 83, 29, 43, 164], [137, 16, 56, 110, 137, 16, 56, 110], [191, 70, 124, 178, 191, 70, 124, 178], [205, 151, 97, 218, 205, 151, 97, 218], [83, 29, 43, 164, 83, 29, 43, 164], [137, 16, 56, 110, 137, 16, 56, 110]],
    [[127, 201, 174, 147, 120, 46, 73, 100], [103, 83, 56, 110, 137, 157, 184, 130], [53, 19, 26, 90, 194, 228, 221, 151], [76, 39, 32, 63, 164, 208, 215, 178], [117, 46, 70, 97, 124, 201, 171, 144], [140, 161, 188, 134, 107, 86, 59, 113], [194, 228, 221, 154, 53, 19, 26, 93], [167, 208, 215, 181, 80, 39, 32, 66]],
    [[202, 194, 186, 178, 74, 66, 58, 50], [210, 250, 242, 170, 82, 10, 2, 42], [218, 226, 234, 162, 90, 18, 26, 34], [130, 138, 146, 154, 98, 106, 114, 122], [78, 70, 62, 54, 206, 198, 190, 182], [86, 14, 6, 46, 214, 254, 246, 174], [94, 22, 30, 38, 222, 230, 238, 166], [102, 110, 118, 126, 134, 142, 150, 158]],
    [[82, 178, 98, 50, 90, 186, 106, 58], [146, 2, 226, 194, 154, 10, 234, 202], [210, 34, 66, 130, 218, 42, 74, 138], [114, 242, 162, 18, 122, 250, 170, 26], [94, 190, 110, 62, 86, 182, 102, 54], [158, 14, 238, 206, 150, 6, 230, 198], [222, 46, 78, 142, 214, 38, 70, 134], [126, 254, 174, 30, 118, 246, 166, 22]],
    [[6, 238, 62, 222, 10, 226, 50, 210], [134, 70, 190, 126, 138, 74, 178, 114], [38, 198, 22, 254, 42, 202, 26, 242], [166, 102, 150, 86, 170, 106, 154, 90], [14, 230, 54, 214, 2, 234, 58, 218], [142, 78, 182, 118, 130, 66, 186, 122], [46, 206, 30, 246, 34, 194, 18, 250], [174, 110, 158, 94, 162, 98, 146, 82]],
]


def bw(gray):
    out = bytearray()
    for k in range(len(gray) // 8):
        byte = 0
        for b in range(8):
            if gray[8 * k + b] < 128:
                byte |= 0x80 >> b
        out.append(byte)
    return out


def halftone(gray, pattern, base, pixels, lines, line_bytes=None):
    line_bytes = pixels // 8 if line_bytes is None else line_bytes
    out = bytearray(line_bytes * lines)
    for i in range(lines):
        row = TABLE[pattern & 15][(base + i) & 7]
        for j in range(min(pixels, line_bytes * 8)):
            if gray[i * pixels + j] < row[j & 7]:
                out[i * line_bytes + j // 8] |= 0x80 >> (j & 7)
    return out


def error_diffusion(gray, base, pixels, lines, rows=None):
    line_bytes = pixels // 8
    rows = rows if rows is not None else [[0] * (pixels + 1), [0] * (pixels + 1)]
    out = bytearray(line_bytes * lines)
    total = pixels * lines

    def after(i):
        return gray[i + 1] if i + 1 < total else gray[i]

    for i in range(lines):
        page_line = base + i
        cur = rows[1] if page_line % 2 == 0 else rows[0]
        up = rows[0] if page_line % 2 == 0 else rows[1]
        below = (i + 1) * pixels if i + 1 < lines else i * pixels
        left = 0
        for j in range(pixels):
            p = i * pixels + j
            v = gray[p]
            r = after(p)
            a = gray[below + j]
            b = after(below + j)
            s = abs(v - r) + abs(b - a) + abs(v - a) + abs(b - r)
            ul = up[j]
            if j == pixels - 1:
                u = ur = ul
            else:
                u, ur = up[j + 1], up[j + 2]
            e = 0 if s > 70 else (7 * left + ul + 5 * u + 3 * ur) // 16
            w = v + e
            if w <= 0:
                black, err = True, 0
            else:
                w = min(w, 255)
                black, err = (True, w) if w <= 127 else (False, w - 255)
            cur[j + 1] = err
            left = err
            if black:
                out[i * line_bytes + j // 8] |= 0x80 >> (j & 7)
    return out


def scale(buf, s_pix, s_lines, s_mode, half, s_bytes, s_base, t_pix, t_lines, t_mode, t_size, t_bytes, t_base,
          xrate, yrate):
    ch = 3 if t_mode == 2 else 1
    bitonal = t_mode in (0, 3, 4)
    sbpl = (3 if s_mode == 2 else 1) * s_pix
    tbpl = t_pix // 8 if bitonal else ch * t_pix
    k = (t_size - t_bytes) // tbpl
    need_more = False
    gray = bytearray()
    if s_pix == t_pix and s_lines == t_lines:
        start = (t_base - s_base) * sbpl
        want = k * sbpl
        avail = max(0, s_bytes - start)
        if avail < want:
            want, need_more = avail, True
        gray = buf[half + start: half + start + want]
    else:
        per_half = half // sbpl
        last = s_base + min(per_half, s_bytes // sbpl) - 1
        for t in range(t_base, min(t_base + k, t_lines)):
            sy = t * yrate
            y0, fy = sy >> 8, sy - 256 * (sy >> 8)
            if y0 >= last:
                need_more = True
                break
            if y0 >= s_base:
                r0 = (y0 - s_base) * sbpl + half
            else:
                r0 = 0 if s_base - y0 > per_half else (per_half - (s_base - y0)) * sbpl
            r1 = r0 + sbpl
            if r1 + sbpl > 2 * half:
                r1 = r0
            for x in range(t_pix):
                sx = x * xrate
                x0 = min(sx >> 8, s_pix - 1)
                fx = sx - 256 * x0
                x1 = x0 + 1 if x0 + 1 < s_pix else x0
                for c in range(ch):
                    top = ((buf[r0 + x0 * ch + c] * (256 - fx) + buf[r0 + x1 * ch + c] * fx) >> 8) & 0xFF
                    bot = ((buf[r1 + x0 * ch + c] * (256 - fx) + buf[r1 + x1 * ch + c] * fx) >> 8) & 0xFF
                    gray.append(((top * (256 - fy) + bot * fy) >> 8) & 0xFF)
    if not bitonal:
        return bytes(gray), len(gray), need_more
    lines = len(gray) // t_pix
    if t_mode == 0:
        out = bw(gray)
    elif t_mode == 3:
        out = halftone(gray, PATTERN, t_base, t_pix, lines)
    else:
        out = error_diffusion(gray, t_base, t_pix, lines)
    return bytes(out), len(gray) // 8, need_more


PATTERN = 0

if __name__ == '__main__':
    cmd, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
    a = [int(x) for x in sys.argv[4:]]
    data = open(src, 'rb').read()
    if cmd == 'bw':
        out = bw(data)
    elif cmd == 'halftone':
        out = halftone(data, a[0], a[1], a[2], a[3])
    elif cmd == 'ed':
        # optional chunk sizes after the line count: the error rows carry over
        base, pixels, lines, chunks = a[0], a[1], a[2], a[3:] or [a[2]]
        rows = [[0] * (pixels + 1), [0] * (pixels + 1)]
        out, done = bytearray(), 0
        for n in chunks:
            out += error_diffusion(data[done * pixels:(done + n) * pixels], base + done, pixels, n, rows)
            done += n
    elif cmd == 'scale':
        PATTERN = a[14] if len(a) > 14 else 0
        body, n, more = scale(data, *a[:14])
        out = ('%d %d\n' % (n, 1 if more else 0)).encode() + body
    else:
        sys.exit('unknown command ' + cmd)
    open(dst, 'wb').write(out)
