#!/usr/bin/env python3
"""What a slow-motion run sends to the terminal.

Runs the program in a pseudo-terminal, answers its queries as xterm started
with -ti vt340 (sixel) or as kitty would, types the README's example (4
patterns of 5 x 8, 4 outputs, 6 hidden, 600 epochs, protocol 1, rate 0.5),
starts training with e under --zeitlupe=SECONDS and counts the bytes written
from then until the bells, with the pictures among them.

    bench/slow_motion_bytes.py build/musternetz            # both, 5 s, 1:1
    bench/slow_motion_bytes.py build/musternetz --terminal sixel --size 80x25 --cell 8x16

A benchmark, not a test: it prints figures and checks nothing.
"""

import argparse
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time

KEYS = b"4\r5\r8\r4\r6\r600\r1\r0.5\r"
FIRST_QUESTION = b"(1.. 10)? "
EDITOR = b"Muster-Nr.: 1"
BELLS = b"\a\a\a"


class Terminal:
    """The program in a pty, with the replies of one kind of terminal."""

    def __init__(self, program, kind, columns, rows, cell, seconds):
        self.kind = kind
        self.size = (columns, rows, columns * cell[0], rows * cell[1])
        pid, fd = pty.fork()
        if pid == 0:
            os.environ.update({"TERM": "xterm-256color", "LANG": "C.UTF-8"})
            os.environ.pop("DISPLAY", None)
            os.execv(program, [program, "--zeitlupe=%d" % seconds])
        self.pid, self.fd = pid, fd
        self.resize(*self.size)
        self.out = bytearray()
        self.scanned = 0

    def resize(self, columns, rows, width, height):
        self.size = (columns, rows, width, height)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, width, height))

    def reply(self, data):
        os.write(self.fd, data)

    def answer(self):
        """Answers every whole query in what came since the last call."""
        text = bytes(self.out[self.scanned:])
        at = done = 0
        while True:
            at = text.find(b"\x1b", at)
            if at < 0:
                done = len(text)
                break
            done = at
            if at + 1 >= len(text):
                break
            kind = text[at + 1:at + 2]
            if kind in (b"_", b"P", b"]"):
                end = text.find(b"\x1b\\", at + 2)
                bell = text.find(b"\a", at + 2) if kind == b"]" else -1
                if bell >= 0 and (end < 0 or bell < end):
                    end = bell - 1
                if end < 0:
                    break
                body = text[at + 2:end]
                if self.kind == "kitty" and kind == b"_" and body.startswith(b"G") and b"a=q" in body:
                    self.reply(b"\x1b_Gi=31;OK\x1b\\")
                if kind == b"]" and body.startswith(b"10;?"):
                    self.reply(b"\x1b]10;rgb:bebe/bebe/bebe\x1b\\")
                if kind == b"]" and body.startswith(b"11;?"):
                    self.reply(b"\x1b]11;rgb:0000/0000/0000\x1b\\")
                at = end + 2
            elif kind == b"[":
                end = at + 2
                while end < len(text) and not 0x40 <= text[end] <= 0x7E:
                    end += 1
                if end >= len(text):
                    break
                seq = text[at:end + 1]
                columns, rows, width, height = self.size
                if seq in (b"\x1b[c", b"\x1b[0c"):
                    self.reply(b"\x1b[?63;1;2;4;6;9;15;16;22;28c" if self.kind == "sixel"
                               else b"\x1b[?62;22c")
                elif seq == b"\x1b[14t":
                    self.reply(b"\x1b[4;%d;%dt" % (height, width))
                elif seq == b"\x1b[?2;1;0S" and self.kind == "sixel":
                    self.reply(b"\x1b[?2;0;%d;%dS" % (width, height))
                at = end + 1
            else:
                at += 2
        self.scanned += done

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return False
        self.out += data
        self.answer()
        return bool(data)

    def wait_for(self, text, start=0, timeout=60):
        deadline = time.monotonic() + timeout
        while self.out.find(text, start) < 0:
            if time.monotonic() > deadline:
                raise SystemExit("no %r after %d s" % (text, timeout))
            self.read(0.1)
        return self.out.find(text, start)

    def send(self, data):
        os.write(self.fd, data)

    def end(self):
        self.send(b"\re")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if not self.read(0.1):
                done, _ = os.waitpid(self.pid, os.WNOHANG)
                if done:
                    return
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)


def run(program, kind, columns, rows, cell, seconds, resize):
    t = Terminal(program, kind, columns, rows, cell, seconds)
    t.wait_for(FIRST_QUESTION)
    t.send(KEYS)
    t.wait_for(EDITOR)
    start = len(t.out)
    t.send(b"e")
    began = time.monotonic()
    if resize:
        # Halfway: the window twice as large, then as it was.
        while time.monotonic() < began + seconds / 3:
            t.read(0.05)
        c, r, w, h = t.size
        t.resize(c * 2, r * 2, w * 2, h * 2)
        while time.monotonic() < began + 2 * seconds / 3:
            t.read(0.05)
        t.resize(c, r, w, h)
    bells = t.wait_for(BELLS, start)
    sent = bytes(t.out[start:bells])
    t.end()
    if kind == "sixel":
        pictures = sent.count(b"\x1bP")
    else:
        pictures = sent.count(b"\x1b_Ga=T,") + sent.count(b"\x1b_Ga=f,")
    return len(sent), pictures


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("program")
    p.add_argument("--terminal", choices=["sixel", "kitty", "both"], default="both")
    p.add_argument("--seconds", type=int, default=5)
    p.add_argument("--size", default="80x25", help="columns x rows")
    p.add_argument("--cell", default="16x32", help="a cell's pixels")
    p.add_argument("--resize", action="store_true", help="resize the window twice meanwhile")
    a = p.parse_args()
    columns, rows = map(int, a.size.split("x"))
    cell = tuple(map(int, a.cell.split("x")))
    kinds = ["sixel", "kitty"] if a.terminal == "both" else [a.terminal]
    for kind in kinds:
        size, pictures = run(a.program, kind, columns, rows, cell, a.seconds, a.resize)
        print("%-5s %dx%d cells of %dx%d, --zeitlupe=%d%s: %8d bytes, %4d image commands"
              % (kind, columns, rows, cell[0], cell[1], a.seconds,
                 " (resized)" if a.resize else "", size, pictures))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
