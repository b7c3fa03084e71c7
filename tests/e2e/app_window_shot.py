#!/usr/bin/env python3
"""Screenshots of a rectangle of the X screen (xwd) read without any imaging library.

  watch X,Y,W,H DIR LOOK    captures that rectangle of the screen until it shows LOOK, keeping the
                            first capture of each look as DIR/<look>.png; prints one JSON report
  shot X,Y,W,H PNG          one capture kept as a PNG; prints its look
  button PNG                prints "x y" of the centre of the largest brand-coloured button (a run
                            at least MIN_HEIGHT pixels tall), or nothing
  moved-on PNG              "yes" when the page shows neither that button nor its busy form
  look PNG                  prints the look of a kept capture

Looks: "none" (the screen's black: no window yet), "brand" (the brand colour everywhere sampled,
nothing drawn), "splash" (the brand colour with the white word mark in the middle), "started" (the interface's light background), "other".
"""
import json
import os
import struct
import subprocess
import sys
import time
import zlib

BRAND = (0xE8, 0x45, 0x2C)
# A brand button: the brand's darker shade, which white text reads on at 4.5:1.
BUTTON = (0xC7, 0x36, 0x1F)
STARTED = (0xF6, 0xF4, 0xF2)
# A disabled (busy) brand button: its colour at opacity 0.55 over the white card.
DISABLED = (0xE0, 0x90, 0x84)
WHITE = (0xFF, 0xFF, 0xFF)
MIN_HEIGHT = 120
MAX_CAPTURES = 600


def near(pixel, colour, slack=3):
    return all(abs(a - b) <= slack for a, b in zip(pixel, colour))


class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])


def read_xwd(data, crop=None):
    fields = struct.unpack(">25I", data[:100])
    header_size, _, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    ncolors = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32) or depth not in (24, 32):
        raise SystemExit(f"unexpected xwd layout: format {pixmap_format}, {bits_per_pixel} bpp")
    offset = header_size + ncolors * 12
    size = bits_per_pixel // 8
    left, top = 0, 0
    if crop:
        left, top, width, height = crop
    pixels = b"".join(
        data[offset + y * bytes_per_line + left * size:
             offset + y * bytes_per_line + (left + width) * size]
        for y in range(top, top + height))
    # Byte positions of red, green and blue within a pixel, from the masks and the byte order.
    positions = []
    for mask in masks:
        if mask not in (0xFF0000, 0xFF00, 0xFF):
            raise SystemExit(f"unexpected xwd colour masks: {masks}")
        lsb_index = {0xFF: 0, 0xFF00: 1, 0xFF0000: 2}[mask]
        positions.append(lsb_index if byte_order == 0 else size - 1 - lsb_index)
    rgb = bytearray(width * height * 3)
    for channel, position in enumerate(positions):
        rgb[channel::3] = pixels[position::size]
    return Image(width, height, bytes(rgb))


def write_png(image, path):
    raw = b"".join(b"\x00" + image.rgb[y * image.width * 3:(y + 1) * image.width * 3]
                   for y in range(image.height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", image.width, image.height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def read_png(path):
    data = open(path, "rb").read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3 + 1
    # Written by write_png: filter 0 on every row.
    return Image(width, height, b"".join(raw[y * stride + 1:(y + 1) * stride] for y in range(height)))


def corners(image):
    # Near the four corners, below the busy line and its label at the top edge.
    return [image.at(x, y) for x in (8, image.width - 9) for y in (60, image.height - 9)]


def white_in_middle(image):
    count = 0
    for y in range(image.height // 2 - 120, image.height // 2 + 120, 2):
        for x in range(image.width // 2 - 200, image.width // 2 + 200, 2):
            if image.at(x, y) == WHITE:
                count += 1
    return count


def look(image):
    edge = corners(image)
    if all(p == (0, 0, 0) for p in edge):
        return "none"  # the screen's own black: no window there yet
    if all(near(p, BRAND) for p in edge):
        return "splash" if white_in_middle(image) > 100 else "brand"
    if all(near(p, STARTED) for p in edge):
        return "started"
    return "other"


# xwd walks the tree of windows for their visuals before it reads the screen, and fails with an
# X error (BadWindow) when one of them goes away in between, as the toolkit's and the web
# engine's short-lived windows do while the app starts; and a display busy taking other clients
# may turn its connection away. Either is taken again a moment later; anything else, or the
# same failure every time, ends the capture with what xwd said.
PASSING_FAILURES = (b"BadWindow", b"unable to open display")
CAPTURE_TRIES = 20


def capture(crop):
    """The screen's rectangle `crop` (left, top, width, height), from a capture of the root."""
    for _ in range(CAPTURE_TRIES):
        done = subprocess.run(["xwd", "-silent", "-root"], capture_output=True)
        if done.returncode == 0:
            return read_xwd(done.stdout, crop)
        if not any(failure in done.stderr for failure in PASSING_FAILURES):
            break
        time.sleep(0.05)
    raise SystemExit("xwd -silent -root failed with status %d: %s" % (
        done.returncode, done.stderr.decode(errors="replace").strip()))


def watch(crop, out_dir, until):
    """Captures until the look `until`; a window that is there shows nothing but the brand
    colour at its corners before the page has started."""
    report = {"looks": [], "corners_before_start": [], "captures": 0}
    for n in range(MAX_CAPTURES):
        image = capture(crop)
        report["captures"] = n + 1
        current = look(image)
        if current not in ("none", "started"):
            report["corners_before_start"].extend(
                "%02x%02x%02x" % p for p in corners(image) if not near(p, BRAND))
        if not report["looks"] or report["looks"][-1] != current:
            report["looks"].append(current)
            if current != "none":
                write_png(image, os.path.join(out_dir, f"{current}.png"))
        if current == until:
            break
    print(json.dumps(report))


def button(image, colour=BUTTON):
    """The centre of the largest run of `colour` at least MIN_HEIGHT tall, or None."""
    best = None
    for x in range(0, image.width, 4):
        run_start = None
        for y in range(image.height + 1):
            inside = y < image.height and near(image.at(x, y), colour)
            if inside and run_start is None:
                run_start = y
            elif not inside and run_start is not None:
                height = y - run_start
                if height >= MIN_HEIGHT and (best is None or height > best[0]):
                    best = (height, x, (run_start + y) // 2)
                run_start = None
    if not best:
        return None
    # The middle of the stretch of the button's row around the run found.
    y, left, right = best[2], best[1], best[1]
    while left > 0 and near(image.at(left - 1, y), colour):
        left -= 1
    while right < image.width - 1 and near(image.at(right + 1, y), colour):
        right += 1
    return (left + right) // 2, y


def main():
    if sys.argv[1] == "watch":
        watch(tuple(int(v) for v in sys.argv[2].split(",")), sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "button":
        found = button(read_png(sys.argv[2]))
        if found:
            print(*found)
    elif sys.argv[1] == "moved-on":
        # The page left the screen with the big brand button: neither it nor its busy form shows.
        image = read_png(sys.argv[2])
        print("yes" if look(image) == "started" and not button(image) and
              not button(image, DISABLED) else "no")
    elif sys.argv[1] == "look":
        print(look(read_png(sys.argv[2])))
    elif sys.argv[1] == "shot":
        image = capture(tuple(int(v) for v in sys.argv[2].split(",")))
        write_png(image, sys.argv[3])
        print(look(image))


if __name__ == "__main__":
    main()
