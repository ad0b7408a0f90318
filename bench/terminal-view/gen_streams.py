#!/usr/bin/env python3
"""Writes the benchmark streams (shaped like a terminal benchmark suite's: plain scrolling,
scrolling filled lines, random writes on the alternate screen, coloured random writes and
Unicode random writes) into a folder, SIZE bytes each, for a COLS x ROWS grid. Line ends are
plain LF: the pseudo-terminal turns them into CR LF."""
import os
import random
import sys

folder, size, cols, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])


def write(name, parts):
    with open(os.path.join(folder, name), "wb") as out:
        out.write(parts)


def build(gen):
    chunks, total = [], 0
    for piece in gen:
        b = piece.encode()
        chunks.append(b)
        total += len(b)
        if total >= size:
            break
    return b"".join(chunks)


def scrolling():
    while True:
        yield "y\n"


def scrolling_filled_lines():
    rng = random.Random(1)
    while True:
        yield "".join(chr(65 + rng.randrange(26)) for _ in range(cols)) + "\n"


def alt_screen_random_write():
    rng = random.Random(2)
    yield "\x1b[?1049h"
    while True:
        text = "".join(chr(32 + rng.randrange(95)) for _ in range(1 + rng.randrange(40)))
        yield f"\x1b[{1 + rng.randrange(rows)};{1 + rng.randrange(cols)}H{text}"


def colored_random_write():
    rng = random.Random(3)
    while True:
        text = "".join(chr(32 + rng.randrange(95)) for _ in range(1 + rng.randrange(20)))
        yield (f"\x1b[{1 + rng.randrange(rows)};{1 + rng.randrange(cols)}H"
               f"\x1b[38;5;{rng.randrange(256)};48;2;{rng.randrange(256)};{rng.randrange(256)};{rng.randrange(256)}m{text}")


def unicode_random_write():
    rng = random.Random(4)
    glyphs = ["\u4e2d", "\u6587", "\u00e9", "\u2500", "\U0001f600", "\u03bb", "\u0416", "\u2588", "e\u0301", "\u3042"]
    while True:
        text = "".join(glyphs[rng.randrange(len(glyphs))] for _ in range(1 + rng.randrange(20)))
        yield f"\x1b[{1 + rng.randrange(rows)};{1 + rng.randrange(cols)}H{text}"


for fn in (scrolling, scrolling_filled_lines, alt_screen_random_write, colored_random_write, unicode_random_write):
    data = build(fn())
    if fn is colored_random_write:
        data += b"\x1b[0m"
    write(fn.__name__, data)
