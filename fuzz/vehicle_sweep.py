#!/usr/bin/env python3
"""The vehicle value sweep: every number of a car file set to 0, values from 1e-45 to 1e6 of
either sign, the 32-bit integer limits and written forms that are no plain float (nan, inf, hex
floats, 1e39, 1e309, numbers of 4,000 digits), one number at a time and, for a number that the
car's other parts repeat (the "Inertia: 1.5" of both rear wheels), all of them at once. Each
changed file is read by the game's loader and its car driven for 300 frames with gas, steering,
gear changes and the brakes by game_vehicle_sweep, built beside the fuzz targets (in build/asan
under AddressSanitizer and UndefinedBehaviorSanitizer). A value must either be refused with an
error line that names its key (any line for a count: Points:, GearBox), or drive with the car's
state finite and no error line; anything else (a state that stops being finite, an error line
while driving, a sanitizer report, a crash) is listed, and the sweep exits 1.

Usage: vehicle_sweep.py [BUILD_DIR] [--full] [--file CAR_FILE] [--jobs N] [--turn K]

Without --full each number takes 0, +-1e-45, +-1e-30, +-1e6 and the integer limits, a turning
share of the other values and two of the written forms; --turn K turns them, so that another
run takes other shares (every form is still taken by some number in each run). --full takes
every value for every number. The numbers are those that follow a keyword in the car file
(comments left out); a case keeps the file's text outside its vehicle blocks (the curves) and
the one vehicle block that holds the number (the first one for a number outside them).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Down to the smallest float (1e-45 reads as its smallest subnormal, 1.4e-45).
MAGNITUDES = ["1e-45", "1e-40", "1e-38", "1e-35", "1e-30", "1e-20", "1e-10", "1e-5", "0.001",
              "0.01", "0.02", "0.05", "0.1", "0.2", "0.5", "1", "2", "5", "10", "50", "100",
              "1000", "10000", "100000", "1e6"]
# Written forms a file may hold that are no plain number within a float's range: words, a
# C hexadecimal float, values past a float's and a double's range, numbers of 4,000 digits.
FORMS = ["nan", "-nan", "inf", "-inf", "infinity", "0x1p3", "-0x1.8p-2", "1e39", "-1e39",
         "1e309", "-1e309", "1e-309", "9" * 4000, "-" + "9" * 4000, "0." + "0" * 3998 + "1"]
VALUES = (["0"] + [s + m for m in MAGNITUDES for s in ("", "-")] +
          ["2147483647", "-2147483648"] + FORMS)
EXTREMES = ["0", "1e-45", "-1e-45", "1e-30", "-1e-30", "1e6", "-1e6", "2147483647",
            "-2147483648"]
SHARE = 5  # the other plain values each number takes without --full
FORM_SHARE = 2  # and the written forms, turning with them

NUMBER = re.compile(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")


def prepare(text):
    """The file without comments and without the 3D models, which need an engine world."""
    text = "\n".join(l.split("//", 1)[0] for l in text.split("\n"))
    text = re.sub(r"CloneEntityFrom:\s+\S+\s+\S+", " ", text)
    return re.sub(r"entity:\s+\S+", " ", text)


def segments(text):
    """The text cut into [is_vehicle, text] pieces: each "Vehicle NAME { ... }" block is one."""
    out, last = [], 0
    for m in re.finditer(r"^\s*Vehicle\s+\S+\s*$", text, re.M):
        if m.start() < last:
            continue
        depth, i = 0, text.index("{", m.end())
        while True:
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            if depth == 0:
                break
            i += 1
        out.append([False, text[last:m.start()]])
        out.append([True, text[m.start():i + 1]])
        last = i + 1
    out.append([False, text[last:]])
    return out


# Keywords whose first number counts the numbers after it: another count changes how the rest of
# the file reads, so any error line may refuse it.
COUNTS = ("Points:", "GearBox")


def numbers(piece):
    """(offset, length, key, line, is_count, nth) of every number of a piece that follows a
    keyword (a word ending in ':' or "GearBox"), key being the last such keyword before it on
    its line and nth the number's place after it."""
    out, offset = [], 0
    for line_no, line in enumerate(piece.split("\n")):
        key, nth = None, 0
        for tok in re.finditer(r"\S+", line):
            word = tok.group(0)
            if NUMBER.fullmatch(word):
                if key:
                    out.append((offset + tok.start(), len(word), key, line_no,
                                key in COUNTS and nth == 0, nth))
                    nth += 1
            elif word.endswith(":") or word == "GearBox":
                key, nth = word, 0
        offset += len(line) + 1
    return out


def cases(text, full, turn):
    """Each number alone, then each group of numbers that a vehicle block repeats (the same key,
    place and value: "Inertia: 1.5" of both rear wheels, "k: 40000" of all four suspensions)
    all at once."""
    pieces = segments(text)
    vehicles = [i for i, p in enumerate(pieces) if p[0]]
    others = [v for v in VALUES if v not in EXTREMES and v not in FORMS]
    out, index, line_base = [], 0, 1

    def values_for():
        nonlocal index
        if full:
            return VALUES
        k = (index * SHARE + turn) % len(others)
        f = (index * FORM_SHARE + turn) % len(FORMS)
        index += 1
        return (EXTREMES + [others[(k + j) % len(others)] for j in range(SHARE)] +
                [FORMS[(f + j) % len(FORMS)] for j in range(FORM_SHARE)])

    def add(i, spots, key, line, is_count):
        piece = pieces[i][1]
        driven = i if pieces[i][0] else (vehicles[0] if vehicles else None)
        was = piece[spots[0][0]:spots[0][0] + spots[0][1]]
        for value in values_for():
            changed_piece = piece
            for at, length in sorted(spots, reverse=True):
                changed_piece = changed_piece[:at] + value + changed_piece[at + length:]
            changed = [p[1] for p in pieces]
            changed[i] = changed_piece
            keep = [changed[j] for j, p in enumerate(pieces) if not p[0] or j == driven]
            out.append({"line": line, "key": key, "was": was if len(spots) == 1 else
                        "%s (all %d)" % (was, len(spots)), "value": value, "count": is_count,
                        "text": "".join(keep)})

    for i, (is_vehicle, piece) in enumerate(pieces):
        groups = {}
        for at, length, key, line, is_count, nth in numbers(piece):
            add(i, [(at, length)], key, line_base + line, is_count)
            if is_vehicle:
                group = groups.setdefault((key, nth, piece[at:at + length]), [])
                group.append((at, length, line_base + line, is_count))
        for (key, _, _), spots in groups.items():
            if len(spots) > 1:
                add(i, [(a, l) for a, l, _, _ in spots], key, spots[0][2], spots[0][3])
        line_base += piece.count("\n")
    return out


def shown(value):
    """A value as a report shows it: a number of thousands of digits by its length."""
    return value if len(value) <= 40 else "%s...%s (%d characters)" % (value[:6], value[-3:],
                                                                      len(value))


def names_key(line, key):
    return key.lower() in line.lower()


def run_worker(driver, work, results, lock):
    """Feeds the cases to one driver process, restarting it after a crash."""
    pending = list(work)
    while pending:
        # Standard error to a file: a pipe nobody reads before the end could fill and stall it.
        err_file = tempfile.TemporaryFile()
        proc = subprocess.Popen([driver], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=err_file)
        done = 0
        crashed = None
        for case in pending:
            data = case["text"].encode()
            try:
                proc.stdin.write(b"%d\n" % len(data) + data)
                proc.stdin.flush()
            except BrokenPipeError:
                crashed = case
                break
            reply = proc.stdout.readline().decode(errors="replace").rstrip("\n")
            if not reply:
                crashed = case
                break
            with lock:
                results.append((case, reply))
            done += 1
        try:
            proc.stdin.close()
        except BrokenPipeError:
            pass
        proc.wait()
        err_file.seek(0)
        err = err_file.read().decode(errors="replace")
        err_file.close()
        if crashed is None:
            if proc.returncode != 0:
                with lock:
                    results.append((pending[-1], "crashed at exit %d: %s" % (
                        proc.returncode, err[-2000:])))
            return
        with lock:
            results.append((crashed, "crashed (exit %d): %s" % (proc.returncode, err[-3000:])))
        pending = pending[done + 1:]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "asan"))
    ap.add_argument("--full", action="store_true", help="every value for every number")
    ap.add_argument("--file", default=os.path.join(ROOT, "data", "Track01", "gameplay",
                                                   "Vehicle.isc"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--turn", type=int, default=0, help="turns the shares of the values")
    args = ap.parse_args()

    driver = os.path.join(args.build, "fuzz", "game_vehicle_sweep")
    if not os.access(driver, os.X_OK):
        print("vehicle sweep: no driver at %s (a build with -DVESKAR_FUZZ=ON makes it)" % driver)
        return 1
    with open(args.file, encoding="latin-1") as f:
        text = prepare(f.read())
    work = cases(text, args.full, args.turn)
    start = time.time()
    results, lock = [], threading.Lock()
    jobs = max(1, min(args.jobs, len(work)))
    threads = [threading.Thread(target=run_worker, args=(driver, work[j::jobs], results, lock))
               for j in range(jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    drove = refused = 0
    reports = []
    for case, reply in results:
        where = "%s line %d %s %s -> %s" % (os.path.basename(args.file), case["line"],
                                           case["key"], case["was"], shown(case["value"]))
        if reply == "drove":
            drove += 1
        elif reply.startswith("refused "):
            refused += 1
            if not case["count"] and not names_key(reply, case["key"]):
                reports.append("%s: refused without naming %s: %s" % (where, case["key"],
                                                                      reply[8:]))
        else:
            reports.append("%s: %s" % (where, reply))
    for r in sorted(reports):
        print(r)
    print("vehicle sweep: %d cases, %d drove, %d refused, %d reported (%.0f s)" % (
        len(work), drove, refused, len(reports), time.time() - start))
    return 1 if reports or len(results) < len(work) else 0


if __name__ == "__main__":
    sys.exit(main())
