#!/usr/bin/env python3
"""Makes one picture file of each kind with ImageMagick, Pillow and netpbm, and writes
beside each what Pillow decodes from it (NAME.rgba: width and height as two 32-bit
little-endian numbers, then RGBA bytes row by row), for the decoder comparison test.

usage: make_decode_fixtures.py DIRECTORY
"""
import os
import struct
import subprocess
import sys

from PIL import Image

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def path(name):
    return os.path.join(out, name)


# A source picture with smooth gradients, hard edges and every primary: 61 x 37 so that
# rows need padding in every format.
W, H = 61, 37
src = Image.new("RGB", (W, H))
for y in range(H):
    for x in range(W):
        src.putpixel((x, y), ((x * 255) // (W - 1), (y * 255) // (H - 1), ((x ^ y) * 7) & 255))
for x in range(10, 20):
    for y in range(5, 12):
        src.putpixel((x, y), (255, 0, 0) if x < 15 else (0, 0, 255))
src.save(path("source.png"))
src.save(path("source.ppm"))
grey = src.convert("L")
grey.save(path("source_grey.pgm"))
indexed16 = src.quantize(colors=16)
indexed16.save(path("source16.png"))
indexed256 = src.quantize(colors=200)
indexed256.save(path("source256.png"))


# ImageMagick: BMP with each header form and depth, RLE, PCX of each kind, PNG, GIF,
# TIFF, WebP, JPEG.
subprocess.run(["convert", path("source.png"), "-type", "TrueColor", "BMP3:" + path("im_bmp3_24.bmp")], check=True)
subprocess.run(["convert", path("source.png"), "BMP2:" + path("im_bmp2_core.bmp")], check=True)
subprocess.run(["convert", path("source.png"), "-define", "bmp:format=bmp4", "BMP:" + path("im_bmp4_v4.bmp")], check=True)
subprocess.run(["convert", path("source.png"), "-alpha", "on", "-channel", "A", "-evaluate", "set", "60%",
                "+channel", "BMP:" + path("im_bmp5_32_alpha.bmp")], check=True)
subprocess.run(["convert", path("source16.png"), "-type", "Palette", "-colors", "16", "BMP3:" + path("im_bmp3_4.bmp")], check=True)
subprocess.run(["convert", path("source256.png"), "-type", "Palette", "BMP3:" + path("im_bmp3_8.bmp")], check=True)
subprocess.run(["convert", path("source256.png"), "-type", "Palette", "-compress", "RLE", "BMP3:" + path("im_bmp3_8_rle.bmp")], check=True)
subprocess.run(["convert", path("source.png"), "-monochrome", "BMP3:" + path("im_bmp3_1.bmp")], check=True)
subprocess.run(["convert", path("source.png"), "-define", "bmp:subtype=RGB565", "BMP:" + path("im_bmp_16_565.bmp")], check=True)
subprocess.run(["convert", path("source.png"), "PCX:" + path("im_pcx_24.pcx")], check=True)
subprocess.run(["convert", path("source256.png"), "-type", "Palette", "PCX:" + path("im_pcx_8.pcx")], check=True)
subprocess.run(["convert", path("source.png"), "-monochrome", "PCX:" + path("im_pcx_1.pcx")], check=True)
subprocess.run(["convert", path("source.png"), "PNG:" + path("im_png.png")], check=True)
subprocess.run(["convert", path("source256.png"), "GIF:" + path("im_gif.gif")], check=True)
subprocess.run(["convert", path("source.png"), "-compress", "LZW", "TIFF:" + path("im_tiff.tif")], check=True)
subprocess.run(["convert", path("source.png"), "-define", "webp:lossless=true", "WEBP:" + path("im_webp.webp")], check=True)
subprocess.run(["convert", path("source.png"), "-quality", "90", "JPEG:" + path("im_jpeg.jpg")], check=True)

# Pillow.
src.save(path("pil_bmp_24.bmp"))
indexed256.save(path("pil_bmp_8.bmp"))
src.convert("1").save(path("pil_bmp_1.bmp"))
src.save(path("pil_pcx_24.pcx"))
indexed256.save(path("pil_pcx_8.pcx"))
src.convert("1").save(path("pil_pcx_1.pcx"))
src.save(path("pil_png.png"))
src.convert("RGBA").save(path("pil_png_rgba.png"))
indexed256.save(path("pil_gif.gif"))
src.save(path("pil_jpeg.jpg"), quality=92)
src.save(path("pil_tiff.tif"))
src.save(path("pil_webp.webp"), lossless=True)


# Colour spaces other than 8-bit sRGB, each to be taken as sRGB: CMYK (with no black, the
# one conversion every decoder agrees on), 16 bits a channel, a palette with a
# transparent entry, greyscale.
src.convert("CMYK").save(path("pil_jpeg_cmyk.jpg"), quality=95)
src.convert("CMYK").save(path("pil_tiff_cmyk.tif"))
subprocess.run(["convert", path("source.png"), "-depth", "16", "PNG48:" + path("im_png_16.png")], check=True)
subprocess.run(["convert", path("source.png"), "-depth", "16", "TIFF:" + path("im_tiff_16.tif")], check=True)
with_alpha = src.quantize(colors=200)
with_alpha.info["transparency"] = 3
with_alpha.save(path("pil_png_palette_alpha.png"), transparency=3)
grey.save(path("pil_jpeg_grey.jpg"), quality=95)
grey.save(path("pil_tiff_grey.tif"))

# Pictures wider than a picture may be, one of each kind that can hold it, in a
# directory of their own (not compared).
os.makedirs(path("too_wide"), exist_ok=True)
wide = Image.new("RGB", (17000, 4), (10, 200, 30))
for name in ("wide.png", "wide.jpg", "wide.gif", "wide.bmp", "wide.tif"):
    wide.save(os.path.join(out, "too_wide", name))

# netpbm.
def netpbm(name, command, source="source.ppm"):
    with open(path(source), "rb") as i, open(path(name), "wb") as o:
        subprocess.run(command, stdin=i, stdout=o, stderr=subprocess.DEVNULL, check=True)


netpbm("pbm_bmp_24.bmp", ["ppmtobmp"])
netpbm("pbm_bmp_os2.bmp", ["ppmtobmp", "-os2"])
netpbm("pbm_pcx_24.pcx", ["ppmtopcx", "-24bit"])
netpbm("pbm_pcx_16.pcx", ["sh", "-c", "pnmquant 16 | ppmtopcx -planes 4"])
netpbm("pbm_pcx_8.pcx", ["sh", "-c", "pnmquant 200 | ppmtopcx -8bit"])
netpbm("pbm_png.png", ["pnmtopng"])
netpbm("pbm_gif.gif", ["sh", "-c", "pnmquant 200 | pamtogif"])
netpbm("pbm_jpeg.jpg", ["pnmtojpeg", "--quality=90"])
netpbm("pbm_tiff.tif", ["pamtotiff"])
netpbm("pbm_grey_png.png", ["pnmtopng"], source="source_grey.pgm")

# By hand: a top-down 24-bit BMP (negative height), which no tool above writes.
rows = []
for y in range(H):
    row = b"".join(bytes((b, g, r)) for (r, g, b) in (src.getpixel((x, y)) for x in range(W)))
    rows.append(row + b"\0" * ((4 - len(row) % 4) % 4))
pixels = b"".join(rows)
header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, W, -H, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
with open(path("hand_bmp_top_down.bmp"), "wb") as f:
    f.write(header + info + pixels)

for name in sorted(os.listdir(out)):
    if name.startswith("source") or name.endswith(".rgba") or os.path.isdir(path(name)):
        continue
    image = Image.open(path(name))
    image.seek(0)
    rgba = image.convert("RGBA")
    with open(path(name + ".rgba"), "wb") as f:
        f.write(struct.pack("<II", rgba.width, rgba.height) + rgba.tobytes())
