#!/usr/bin/python3
"""Draws play's pictures into a build folder at build time (never committed).

Run with Debian's python3 (python3-pil; its libraqm shapes the Arabic words).
Usage: make_images.py <out folder>

The designs are ours; the ids, sizes and words are the program's. Where tests
sample pixels the pictures use opaque flat colours (named below).
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

# Opaque flat colours tests look for.
FRAME_MARKER = (32, 96, 160, 255)     # band of the frame background (1036)
LABEL_BACK = (24, 40, 72, 255)        # label background picture (1222)
PROGRESS_FILL = (230, 180, 40, 255)   # progress fill picture (1231)
PROGRESS_BACK = (60, 60, 90, 255)     # progress background picture (1232)
SPARK = (255, 255, 255, 255)          # spark picture (1234)
BOX_BACK = (50, 44, 96, 255)          # message box background (1248)
GREY = (128, 128, 128, 255)           # lowest id of each button three
GOLD = (212, 166, 58, 255)            # the two other ids

LATIN_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
ARABIC_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
CJK_FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

# Button words: (first id of three, word, font).
BUTTON_WORDS = [
    (1249, "Confirm", LATIN_FONT),
    (1252, "Cancel", LATIN_FONT),
    (1264, "Download", LATIN_FONT),
    (1258, "\u0625\u0639\u0627\u062f\u0629 \u0627\u0644\u0645\u062d\u0627\u0648\u0644\u0629", ARABIC_FONT),  # retry
    (1261, "\u0625\u0644\u063a\u0627\u0621", ARABIC_FONT),  # cancel
    (1267, "\u062a\u0646\u0632\u064a\u0644 \u064a\u062f\u0648\u064a", ARABIC_FONT),  # manual download
    (1270, "\u78ba\u8a8d", CJK_FONT),   # traditional Chinese confirm
    (1273, "\u53d6\u6d88", CJK_FONT),   # Chinese cancel
    (1276, "\u4e0b\u8f09", CJK_FONT),   # traditional Chinese download
    (1279, "\u786e\u8ba4", CJK_FONT),   # simplified Chinese confirm
    (1282, "\u4e0b\u8f7d", CJK_FONT),   # simplified Chinese download
]


def font(path, size):
    try:
        return ImageFont.truetype(path, size)
    except OSError:
        return ImageFont.load_default()


def save(out, resource_id, image):
    image.save(os.path.join(out, "png_%d.png" % resource_id))


def frame_background():
    image = Image.new("RGBA", (866, 517), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle((8, 8, 857, 508), radius=24, fill=(16, 24, 48, 230))
    draw.rectangle((40, 440, 825, 490), fill=FRAME_MARKER)
    return image


def logo(step):
    image = Image.new("RGBA", (320, 320), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    shade = 120 + (step * 5) % 120
    draw.ellipse((40, 40, 280, 280), fill=(shade, 80, 200 - shade // 2, 255))
    draw.pieslice((40, 40, 280, 280), start=step * 15, end=step * 15 + 40, fill=(250, 230, 160, 255))
    return image


def spinner(step):
    image = Image.new("RGBA", (108, 120), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    for dot in range(12):
        alpha = 255 if dot == step else 90
        x = 54 + int(36 * [1, 0.87, 0.5, 0, -0.5, -0.87, -1, -0.87, -0.5, 0, 0.5, 0.87][dot])
        y = 60 + int(36 * [0, 0.5, 0.87, 1, 0.87, 0.5, 0, -0.5, -0.87, -1, -0.87, -0.5][dot])
        draw.ellipse((x - 6, y - 6, x + 6, y + 6), fill=(255, 255, 255, alpha))
    return image


def button(word, path, colour):
    image = Image.new("RGBA", (99, 37), colour)
    draw = ImageDraw.Draw(image)
    face = font(path, 15)
    box = draw.textbbox((0, 0), word, font=face)
    x = (99 - (box[2] - box[0])) // 2 - box[0]
    y = (37 - (box[3] - box[1])) // 2 - box[1]
    draw.text((x, y), word, font=face, fill=(20, 20, 20, 255))
    return image


def arrow(pressed):
    image = Image.new("RGBA", (22, 22), (70, 60, 40, 255) if pressed else (40, 36, 28, 255))
    ImageDraw.Draw(image).polygon([(5, 8), (17, 8), (11, 15)], fill=(240, 220, 170, 255))
    return image


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    save(out, 1036, frame_background())
    save(out, 1222, Image.new("RGBA", (599, 40), LABEL_BACK))
    for key in range(1, 27):  # 1041..1066; the first, the 14th and the last are the same picture
        step = 0 if key in (1, 14, 26) else key
        save(out, 1040 + key, logo(step))
    for key in range(12):
        save(out, 1236 + key, spinner(key))
    save(out, 1231, Image.new("RGBA", (298, 16), PROGRESS_FILL))
    save(out, 1232, Image.new("RGBA", (304, 96), PROGRESS_BACK))
    spark = Image.new("RGBA", (36, 36), (0, 0, 0, 0))
    ImageDraw.Draw(spark).rectangle((0, 0, 35, 35), fill=SPARK)
    save(out, 1234, spark)
    box = Image.new("RGBA", (386, 254), BOX_BACK)
    ImageDraw.Draw(box).rounded_rectangle((4, 4, 381, 249), radius=12, outline=(200, 170, 90, 255), width=2)
    save(out, 1248, box)
    for first, word, path in BUTTON_WORDS:
        save(out, first, button(word, path, GREY))
        save(out, first + 1, button(word, path, GOLD))
        save(out, first + 2, button(word, path, GOLD))
    save(out, 1256, arrow(False))
    save(out, 1257, arrow(True))
    icon = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    ImageDraw.Draw(icon).ellipse((2, 2, 29, 29), fill=GOLD)
    icon.save(os.path.join(out, "play.ico"), sizes=[(32, 32), (16, 16)])
    with open(os.path.join(out, "done.txt"), "w") as done:
        done.write("ok\n")


if __name__ == "__main__":
    main()
