#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns a tmux capture of MEMKITE's screen into an HTML page or a cell list.

  screen2html.py html CAPTURE [--cursor COL,ROW]   the page, on standard output
  screen2html.py cells CAPTURE                     one line a cell: ROW COL FG BG CHAR
  screen2html.py size                              the page's size in pixels: WIDTH,HEIGHT

Each takes --size COLSxROWS for a terminal other than 80x25.

CAPTURE is the output of `tmux capture-pane -p -e -N` (the cells with their
SGR colour escapes), or - for standard input. COL and ROW count from 0, as
tmux's cursor_x and cursor_y do. Colours are the DOS text-mode indices 0-15.

The page draws every cell as a box of fixed size, so the grid stays exact
whatever the font's fractional advance; the cursor is drawn as the text-mode
underline, in the cell's foreground colour.
"""

import argparse
import html
import re
import sys
import unicodedata

COLS, ROWS = 80, 25

# The 16 colours of the PC text console, by DOS index.
DOS_RGB = [
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
]
# ANSI palette index (what tmux writes as SGR 30-37 / 90-97) to DOS index:
# ANSI 1 red is DOS 4, ANSI 4 blue is DOS 1, and so on; brights add 8 on both sides.
ANSI_TO_DOS = [0, 4, 2, 6, 1, 5, 3, 7]

# A never-painted cell has the terminal's default colours; show it as the
# text console would, light grey on black.
DEFAULT_FG, DEFAULT_BG = 7, 0

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
FONT_PX = 20   # DejaVu Sans Mono: advance 0.602 em, ascent + descent 1.164 em
CELL_W = 12    # floor(0.602 * 20): glyphs of a line meet, no seam between cells
CELL_H = 23    # floor(1.164 * 20): box-drawing verticals meet across rows

SGR = re.compile(r"\x1b\[([0-9;:]*)m")
OTHER_ESCAPE = re.compile(r"\x1b(\[[0-9;:?]*[@-~]|[^\[])")


def ansi_to_dos(n):
    """DOS index for an ANSI palette index 0-15; None for anything else."""
    if 0 <= n < 8:
        return ANSI_TO_DOS[n]
    if 8 <= n < 16:
        return ANSI_TO_DOS[n - 8] + 8
    return None


class Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = None  # None: the terminal's default
        self.bg = None
        self.bold = False
        self.reverse = False

    def apply(self, params):
        codes = [int(p) if p else 0 for p in re.split("[;:]", params)] if params else [0]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                self.reset()
            elif c == 1:
                self.bold = True
            elif c == 22:
                self.bold = False
            elif c == 7:
                self.reverse = True
            elif c == 27:
                self.reverse = False
            elif 30 <= c <= 37:
                self.fg = ansi_to_dos(c - 30)
            elif 90 <= c <= 97:
                self.fg = ansi_to_dos(c - 90 + 8)
            elif c == 39:
                self.fg = None
            elif 40 <= c <= 47:
                self.bg = ansi_to_dos(c - 40)
            elif 100 <= c <= 107:
                self.bg = ansi_to_dos(c - 100 + 8)
            elif c == 49:
                self.bg = None
            elif c in (38, 48):
                if i + 2 < len(codes) and codes[i + 1] == 5:
                    colour = ansi_to_dos(codes[i + 2])
                    if colour is None:
                        sys.exit(f"screen2html: colour {codes[i + 2]} is not one of the 16 text colours")
                    if c == 38:
                        self.fg = colour
                    else:
                        self.bg = colour
                    i += 2
                else:
                    sys.exit("screen2html: a direct RGB colour is not one of the 16 text colours")
            # Underline, blink, italic and the like do not occur on this screen
            # and change no colour: ignored.
            i += 1

    def colours(self):
        fg = DEFAULT_FG if self.fg is None else self.fg
        bg = DEFAULT_BG if self.bg is None else self.bg
        if self.bold and fg < 8:
            fg += 8  # bold as bright, as terminals without 16 colours show it
        if self.reverse:
            fg, bg = bg, fg
        return fg, bg


def parse(text):
    """The screen as ROWS lists of COLS (char, fg, bg) cells."""
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != ROWS:
        sys.exit(f"screen2html: the capture has {len(lines)} rows, not {ROWS}")
    pen = Pen()  # tmux carries the attributes on from one line to the next
    screen = []
    for number, line in enumerate(lines, 1):
        row = []
        at = 0
        while at < len(line):
            m = SGR.match(line, at)
            if m:
                pen.apply(m.group(1))
                at = m.end()
                continue
            m = OTHER_ESCAPE.match(line, at)
            if m:
                at = m.end()
                continue
            ch = line[at]
            at += 1
            fg, bg = pen.colours()
            row.append((ch, fg, bg))
            if unicodedata.east_asian_width(ch) in ("W", "F"):
                row.append(("", fg, bg))  # the right half of a wide glyph
        if len(row) < COLS:  # a capture without -N: the rest is blank
            fg, bg = pen.colours()
            row.extend([(" ", fg, bg)] * (COLS - len(row)))
        if len(row) != COLS:
            sys.exit(f"screen2html: row {number} has {len(row)} cells, not {COLS}")
        screen.append(row)
    return screen


def to_html(screen, cursor):
    css = f"""
@font-face {{ font-family: "memkite-screen"; src: url("file://{FONT}"); }}
html, body {{ margin: 0; padding: 0; background: #000000; }}
#screen {{ width: {COLS * CELL_W}px; height: {ROWS * CELL_H}px; overflow: hidden;
  font-family: "memkite-screen", "DejaVu Sans Mono", monospace; font-size: {FONT_PX}px;
  font-kerning: none; font-variant-ligatures: none; }}
.r {{ height: {CELL_H}px; white-space: nowrap; }}
.r span {{ display: inline-block; vertical-align: top; position: relative;
  width: {CELL_W}px; height: {CELL_H}px; line-height: {CELL_H}px; white-space: pre; }}
.r span.cur::after {{ content: ""; position: absolute; left: 0; right: 0;
  bottom: 2px; height: 3px; background: currentColor; }}
"""
    used = sorted({c for row in screen for _, fg, bg in row for c in (fg, bg)})
    css += "".join(f".f{c} {{ color: {DOS_RGB[c]}; }}\n.b{c} {{ background: {DOS_RGB[c]}; }}\n"
                   for c in used)
    out = ["<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><style>", css,
           "</style></head><body><div id=\"screen\">\n"]
    for y, row in enumerate(screen):
        out.append('<div class="r">')
        for x, (ch, fg, bg) in enumerate(row):
            cls = f"f{fg} b{bg}" + (" cur" if cursor == (x, y) else "")
            out.append(f'<span class="{cls}">{html.escape(ch)}</span>')
        out.append("</div>\n")
    out.append("</div></body></html>\n")
    return "".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("what", choices=["html", "cells", "size"])
    ap.add_argument("capture", nargs="?")
    ap.add_argument("--cursor", help="COL,ROW of a visible cursor, from 0")
    ap.add_argument("--size", default="80x25", help="COLSxROWS of the terminal")
    args = ap.parse_args()
    global COLS, ROWS
    COLS, ROWS = (int(v) for v in args.size.split("x"))
    if args.what == "size":
        print(f"{COLS * CELL_W},{ROWS * CELL_H}")
        return
    if args.capture is None:
        ap.error("CAPTURE is needed")
    if args.capture == "-":
        text = sys.stdin.read()
    else:
        with open(args.capture, encoding="utf-8") as f:
            text = f.read()
    screen = parse(text)
    if args.what == "cells":
        for y, row in enumerate(screen):
            for x, (ch, fg, bg) in enumerate(row):
                sys.stdout.write(f"{y} {x} {fg} {bg} {ch}\n")
        return
    cursor = None
    if args.cursor:
        col, row = (int(v) for v in args.cursor.split(","))
        cursor = (col, row)
    sys.stdout.write(to_html(screen, cursor))


if __name__ == "__main__":
    main()
