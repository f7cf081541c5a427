#!/usr/bin/python3
"""Draws the launcher skin's pictures into a build folder at build time.

Usage: make_skin_images.py <out folder>
Flat opaque colours, so tests can sample them: bg.png marks the selected game
button, bgnull.png the others.
"""
import os
import sys

from PIL import Image

SELECTED = (212, 166, 58, 255)
UNSELECTED = (60, 70, 90, 255)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    Image.new("RGBA", (180, 50), SELECTED).save(os.path.join(out, "bg.png"))
    Image.new("RGBA", (180, 50), UNSELECTED).save(os.path.join(out, "bgnull.png"))


if __name__ == "__main__":
    main()
