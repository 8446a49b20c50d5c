#!/usr/bin/env python3
"""What the program costs from outside, as a person starts it in a terminal.

    bench/window_cost.py [--rounds N] [LABEL=PROGRAM ...]

With no program named, build/musternetz. Several programs (two builds of
the same source, say) run in turn, round by round, so that a comparison
holds while the machine's speed drifts. Each runs in a pseudo-terminal that
answers the program's question for the device attributes as a terminal
without pixels does; the figures come from /proc while it runs.

Start-up (no display): the time from starting the program to the first
question of the dialogue, the shared libraries mapped then, and the
resident memory then.

The desktop window, on a virtual X display (Xvfb):
- slow motion: the README's letters with --zeitlupe=5, from the line that
  says the plot is in the window to the first bell: the most threads at once,
  the peak resident memory, the context switches of all threads and the CPU
  time;
- the wait after training: the context switches over three seconds in
  which nothing happens (each is a wake-up);
- the largest run (10 patterns on 8 x 8, 10 output and 20 hidden units,
  32767 epochs, protocol every epoch): the time from the key that starts
  training to the line about the window (opening it) and from there to the first
  bell (training with the window).

Medians over the rounds, with the smallest and largest in brackets.
Without Xvfb (or with --start-up-only) only start-up is measured.
"""

import argparse
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time

Q1 = "Wieviele Muster soll das Netz erkennen, (1.. 10)? ".encode()
EDITOR = b"Muster-Nr.: 1"
WINDOW_NOTICE = b"Grafik im Fenster "
# Training has ended: the first bell (the other two come after pauses).
BELL = b"\a"
BELLS = b"\a\a\a"
# The README's letters: 601 protocol epochs.
LETTERS = b"4\r5\r8\r4\r6\r600\r1\r0.5\r"
LARGEST = b"10\r8\r8\r10\r20\r32767\r1\r0.5\r"
# A terminal without pixels (a VT220), as the tests' terminal answers.
ATTRIBUTES = b"\x1b[?62;22c"
PATIENCE = 30.0


class Session:
    """The program in a pseudo-terminal of 80 x 25 cells."""

    def __init__(self, program, args=(), env=None):
        environment = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", "/"),
            "TERM": "xterm-256color",
            "LANG": "C.UTF-8",
        }
        environment.update(env or {})
        self.started = time.monotonic()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.execve(program, [program, *args], environment)
            finally:
                os._exit(127)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.output = bytearray()
        self.scanned = 0
        self.status = None

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            raise EOFError("the program closed its terminal")
        self.output += data
        # Every question for the device attributes gets its answer.
        while True:
            at = min(
                (i for i in (self.output.find(q, self.scanned) for q in (b"\x1b[c", b"\x1b[0c"))
                 if i >= 0),
                default=-1,
            )
            if at < 0:
                break
            os.write(self.fd, ATTRIBUTES)
            self.scanned = at + 3
        self.scanned = max(self.scanned, len(self.output) - 4)
        return True

    def wait_for(self, text, start=0, timeout=PATIENCE):
        """The time when `text` had come (after offset `start`)."""
        deadline = time.monotonic() + timeout
        while self.output.find(text, start) < 0:
            if time.monotonic() > deadline:
                raise TimeoutError(f"no {text!r} in time")
            self._read(deadline - time.monotonic())
        return time.monotonic()

    def drain(self, seconds):
        """Reads whatever comes for `seconds`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self._read(deadline - time.monotonic())

    def send(self, data):
        os.write(self.fd, data)

    def end(self):
        """Ctrl-C; killed if that does not end it."""
        if self.status is None:
            try:
                self.send(b"\x03")
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline:
                    done, status = os.waitpid(self.pid, os.WNOHANG)
                    if done:
                        self.status = status
                        break
                    try:
                        self._read(0.05)
                    except EOFError:
                        pass
                if self.status is None:
                    os.kill(self.pid, signal.SIGKILL)
                    _, self.status = os.waitpid(self.pid, 0)
            except OSError:
                pass
        os.close(self.fd)


# ---- /proc ---------------------------------------------------------------------


def status_field(path, name):
    with open(path) as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return 0


def tasks(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return []


def switches(pid):
    """Context switches per thread: {tid: (voluntary, involuntary)}."""
    counts = {}
    for tid in tasks(pid):
        path = f"/proc/{pid}/task/{tid}/status"
        try:
            counts[tid] = (
                status_field(path, "voluntary_ctxt_switches"),
                status_field(path, "nonvoluntary_ctxt_switches"),
            )
        except FileNotFoundError:
            pass
    return counts


def switched(before, after):
    """Switches between two readings, threads that came meanwhile included."""
    total = 0
    for tid, (v, n) in after.items():
        v0, n0 = before.get(tid, (0, 0))
        total += v - v0 + n - n0
    return total


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def libraries(pid):
    names = set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            parts = line.split(maxsplit=5)
            if len(parts) == 6 and ".so" in os.path.basename(parts[5]):
                names.add(parts[5].strip())
    return len(names)


# ---- What is measured ----------------------------------------------------------------


def start_up(program):
    s = Session(program)
    try:
        at = s.wait_for(Q1)
        return {
            "start-up to the first question (ms)": (at - s.started) * 1000,
            "shared libraries mapped then": libraries(s.pid),
            "resident memory then (MB)": status_field(f"/proc/{s.pid}/status", "VmRSS") / 1024,
        }
    finally:
        s.end()


def on(display):
    """The environment of a program on an X display."""
    return {"DISPLAY": display}


def to_the_plot(program, env, setup, args=()):
    s = Session(program, args, env)
    s.wait_for(Q1)
    s.send(setup)
    s.wait_for(EDITOR)
    return s


def slow_motion(program, env):
    s = to_the_plot(program, env, LETTERS, ["--zeitlupe=5"])
    try:
        mark = len(s.output)
        s.send(b"e")
        s.wait_for(WINDOW_NOTICE, mark)
        began, before, cpu = time.monotonic(), switches(s.pid), cpu_seconds(s.pid)
        threads = len(tasks(s.pid))
        while s.output.find(BELL, mark) < 0:
            s.drain(0.05)
            threads = max(threads, len(tasks(s.pid)))
            if time.monotonic() - began > PATIENCE:
                raise TimeoutError("slow motion did not end")
        seconds = time.monotonic() - began
        after, cpu = switches(s.pid), cpu_seconds(s.pid) - cpu
        figures = {
            "slow motion: seconds from the window to the bell": seconds,
            "slow motion: threads (most at once)": threads,
            "slow motion: peak resident memory (MB)": status_field(
                f"/proc/{s.pid}/status", "VmHWM") / 1024,
            "slow motion: context switches": switched(before, after),
            "slow motion: CPU seconds": cpu,
        }
        # The wait after training: nothing happens for three seconds.
        s.wait_for(BELLS, mark)
        s.drain(0.5)
        before, cpu = switches(s.pid), cpu_seconds(s.pid)
        s.drain(3)
        figures["wait: wake-ups in 3 s (context switches)"] = switched(before, switches(s.pid))
        figures["wait: CPU seconds in 3 s"] = cpu_seconds(s.pid) - cpu
        return figures
    finally:
        s.end()


def largest_run(program, env):
    s = to_the_plot(program, env, LARGEST)
    try:
        mark = len(s.output)
        pressed = time.monotonic()
        s.send(b"e")
        shown = s.wait_for(WINDOW_NOTICE, mark)
        ended = s.wait_for(BELL, mark)
        return {
            "largest run: opening the window (ms)": (shown - pressed) * 1000,
            "largest run: training with the window (ms)": (ended - shown) * 1000,
            "largest run: threads at the end": len(tasks(s.pid)),
            "largest run: peak resident memory (MB)": status_field(
                f"/proc/{s.pid}/status", "VmHWM") / 1024,
        }
    finally:
        s.end()


class VirtualDisplay:
    def __init__(self, wanted=True):
        self.process = None
        self.name = None
        if not wanted or shutil.which("Xvfb") is None:
            return
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if number:
            self.name = ":" + number

    def close(self):
        if self.process is not None:
            self.process.terminate()
            self.process.wait()


def show(table, labels):
    names = []
    for label in labels:
        for name in table[label]:
            if name not in names:
                names.append(name)
    width = max(len(n) for n in names)
    print(" " * width + "".join(f"  {label:>24}" for label in labels))
    for name in names:
        row = name.ljust(width)
        for label in labels:
            values = table[label].get(name, [])
            if not values:
                row += " " * 26
                continue
            cell = f"{statistics.median(values):.3g} [{min(values):.3g}-{max(values):.3g}]"
            row += f"  {cell:>24}"
        print(row)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--start-up-runs", type=int, default=20,
                        help="start-ups in each round")
    parser.add_argument("--start-up-only", action="store_true",
                        help="no window: start-up alone")
    parser.add_argument("programs", nargs="*", metavar="LABEL=PROGRAM")
    o = parser.parse_args()
    programs = [p.split("=", 1) if "=" in p else [p, p] for p in o.programs]
    if not programs:
        programs = [["build/musternetz", "build/musternetz"]]
    for label, program in programs:
        if not os.access(program, os.X_OK):
            sys.exit(f"{program}: not a program")
    labels = [label for label, _ in programs]
    table = {label: {} for label in labels}

    def note(label, figures):
        for name, value in figures.items():
            table[label].setdefault(name, []).append(value)

    x = VirtualDisplay(not o.start_up_only)
    try:
        if x.name is None and not o.start_up_only:
            print("No Xvfb: the window is not measured.")
        for _ in range(o.rounds):
            for label, program in programs:
                for _ in range(o.start_up_runs):
                    note(label, start_up(program))
                if x.name is not None:
                    note(label, slow_motion(program, on(x.name)))
                    note(label, largest_run(program, on(x.name)))
    finally:
        x.close()
    show(table, labels)


if __name__ == "__main__":
    main()
