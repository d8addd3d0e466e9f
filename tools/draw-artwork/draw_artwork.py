#!/usr/bin/env python3
# Renders the updater's artwork from the SVG sources beside this script into resources/: the
# window and desktop icons and the picture of the board. Every run writes the same bytes.
"""Usage: draw_artwork.py [RESOURCES_DIR]

Sources (in this folder): icon.svg (the icon, 32-unit grid), icon-16.svg (the same icon drawn
on whole pixels for 16 x 16) and board.svg (the board, 160 x 120).

Writes, below RESOURCES_DIR (default: the repository's resources/ folder):
  icons/korvo-updater-16.png, icons/korvo-updater-32.png   4-bit palette, 16 colours at most
  icons/korvo-updater-48.png, -64.png, -128.png             RGBA, for the hicolor theme
  icons/korvo-updater.svg                                   the scalable icon (icon.svg)
  board.png                                                 160 x 120 RGB

Renders with librsvg's rsvg-convert and reduces colours with ImageMagick's convert (Debian:
librsvg2-bin, imagemagick); installs them through tools/install-deps.sh --artwork if missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
ICON_NAME = "korvo-updater"
THEME_SIZES = (48, 64, 128)
# The small icons: 15 colours and one transparent entry, 4 bits a pixel. A pixel is transparent
# or opaque, nothing between, as a 16-colour icon has no partial transparency.
PALETTE_COLOURS = 15
# Nothing in the output that changes from run to run: no time or date chunks, no comments.
PNG_STRIP = ["-strip", "-define", "png:exclude-chunks=date,time"]


def render(svg, width, height, out):
    subprocess.run(["rsvg-convert", "--format", "png", "--width", str(width), "--height",
                    str(height), "--output", out, svg], check=True)


def sixteen_colours(rendered, out):
    subprocess.run(["convert", rendered, "-channel", "A", "-threshold", "50%", "+channel",
                    "+dither", "-colors", str(PALETTE_COLOURS), *PNG_STRIP,
                    "-define", "png:bit-depth=4", "-define", "png:color-type=3",
                    "PNG8:" + out], check=True)


def opaque_rgb(rendered, out):
    subprocess.run(["convert", rendered, "-alpha", "off", *PNG_STRIP,
                    "-define", "png:color-type=2", "PNG24:" + out], check=True)


def put(made, target):
    """Moves a finished file over `target` in one step (a rename within the folder)."""
    os.makedirs(os.path.dirname(target), exist_ok=True)
    temporary = os.path.join(os.path.dirname(target), "." + os.path.basename(target) + ".new")
    shutil.copyfile(made, temporary)
    os.replace(temporary, target)
    print(target)


def main():
    resources = os.path.normpath(sys.argv[1] if len(sys.argv) > 1
                                 else os.path.join(REPO, "resources"))
    subprocess.run([os.path.join(REPO, "tools", "install-deps.sh"), "--artwork"], check=True)
    icon = os.path.join(HERE, "icon.svg")
    icon16 = os.path.join(HERE, "icon-16.svg")
    board = os.path.join(HERE, "board.svg")
    icons = os.path.join(resources, "icons")
    with tempfile.TemporaryDirectory() as work:
        def scratch(name):
            return os.path.join(work, name)

        for size, source in ((16, icon16), (32, icon)):
            render(source, size, size, scratch(f"{size}-full.png"))
            sixteen_colours(scratch(f"{size}-full.png"), scratch(f"{size}.png"))
            put(scratch(f"{size}.png"), os.path.join(icons, f"{ICON_NAME}-{size}.png"))
        for size in THEME_SIZES:
            render(icon, size, size, scratch(f"{size}.png"))
            put(scratch(f"{size}.png"), os.path.join(icons, f"{ICON_NAME}-{size}.png"))
        put(icon, os.path.join(icons, f"{ICON_NAME}.svg"))
        render(board, 160, 120, scratch("board-full.png"))
        opaque_rgb(scratch("board-full.png"), scratch("board.png"))
        put(scratch("board.png"), os.path.join(resources, "board.png"))


if __name__ == "__main__":
    main()
