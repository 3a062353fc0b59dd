#!/usr/bin/env python3
"""Broken-data sweep: runs veskar on copies of the sample data with one key file cut short or
one byte changed, and checks what each fatal stop says on standard error.

    python3 scripts/fatal_sweep.py BUILD_DIR [--logs off|on|extra] [--bytes N] [--jobs N]

For every run that ends with exit code 1 it checks that standard error holds
  - one fatal box ("e3d: FatalError: ..."), and with the logs off one that ends ", , " unless a
    message box ran ("E3D: ..."): the box holds the fatal text and the last lines of logs that
    are on, and nothing else;
  - beside the box, no "veskar: " line that states a line an unbroken run logs as well
    (start-up lines, the logs' first lines, progress lines) or the fatal path's own;
  - the cause: of the lines the broken run logged and an unbroken run does not, one at least
    stated beside the box (or as the box's own message), and none more than once beside it.
Any sanitizer report fails the run too (an ASan build checks that the fatal paths leak
nothing). The exit code is 1 when a run fails a check; the table of the failures goes to
standard output, with a summary line.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Key files of the two sample places: the gameplay files, models, pictures, walk maps.
FILES = {
    "Track01": [
        "Config.gsc", "Track01/gameplay/Scene.isc", "Track01/gameplay/Track.isc",
        "Track01/gameplay/Vehicle.isc", "Track01/models/car01.p3d", "Track01/models/car01.anj",
        "Track01/static/track01.p3d", "Track01/static/kerb.tga", "pointer/puntator.p3d",
        "pointer/puntator.anj",
    ],
    "Track02": [
        "Track02/gameplay/Scene.isc", "Track02/chars/chr_hero.p3d", "Track02/chars/chr_hero.anj",
        "Track02/chars/chr_hero.seq", "Track02/chars/chr_guard.p3d",
        "Track02/chars/chr_guard.anj", "Track02/models/castle.p3d", "Track02/models/castle.anj",
        "Track02/models/castle.scn", "Track02/models/ring.p3d", "Track02/gameplay/hall.map",
        "Track02/images/kit_notice.tga", "Track02/videos/intro.isc",
        "Track02/videos/intro_scene.p3d", "menu/menu.scn", "mpx/extras/layers.mat",
    ],
}
LOGS = {"off": "", "on": "logs\n", "extra": "logs\nextralogs\n"}
# Lines of the fatal path itself.
OWN = ["osi:FatalError: Call to ShutDown Callback!"]
BOX = "e3d: FatalError: "
USER = "veskar: "


def norm(line):
    """A log line with its addresses and numbers left out, for comparing runs."""
    return re.sub(r"0x[0-9a-fA-F]+|[0-9a-f]{6,}|\d+", "#", line.strip())


def mutations(size, byte_count):
    cuts = sorted({size * k // 8 for k in range(8)} | {max(size - 1, 0)})
    out = [("cut", at) for at in cuts]
    out += [("byte", size * (2 * k + 1) // (2 * byte_count)) for k in range(byte_count)]
    return out


def run(binary, source, place, logs, file=None, kind=None, at=0):
    top = tempfile.mkdtemp(prefix="fatal_sweep")
    data = os.path.join(top, "data")
    try:
        shutil.copytree(source, data)
        config = os.path.join(data, "Config.gsc")
        text = open(config).read().replace("StartMainplace: Track01", "StartMainplace: " + place)
        open(config, "w").write(text)
        with open(os.path.join(data, "vexalon.cfg"), "w") as f:
            f.write(LOGS[logs] + "end.\n")
        if file:
            path = os.path.join(data, file)
            b = bytearray(open(path, "rb").read())
            if kind == "cut":
                b = b[:at]
            elif b:
                b[at] = (b[at] + 1) & 255 if b[at] != ord("\n") else ord("x")
            open(path, "wb").write(bytes(b))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(VESKAR_HEADLESS="1", VESKAR_TICK_PER_FRAME="1", VESKAR_CLOSE_AFTER_FRAME="20",
                   ASAN_OPTIONS=env.get("ASAN_OPTIONS", "detect_leaks=1"))
        # Standard error into a file, as a user reads it: a pipe gets no lines for the user.
        err_file = os.path.join(top, "stderr.txt")
        with open(err_file, "wb") as e:
            try:
                code = subprocess.run([binary, "-w"], cwd=data, env=env, stdout=subprocess.DEVNULL,
                                      stderr=e, timeout=120).returncode
            except subprocess.TimeoutExpired:
                code = "timeout"
        # The copy's folder is another in each run.
        err = open(err_file, "rb").read().decode("latin1").replace(top, "TOP")

        def read(name):
            p = os.path.join(data, name)
            if not os.path.exists(p):
                return []
            return open(p, "rb").read().decode("latin1").replace(top, "TOP").splitlines()

        return dict(place=place, file=file, kind=kind, at=at, code=code, err=err,
                    error=read("error.txt"), warning=read("warning.txt"))
    finally:
        shutil.rmtree(top, ignore_errors=True)


def problems(r, quiet_lines, logs):
    """What is wrong with one run's messages; empty when nothing is."""
    err = r["err"]
    if "Sanitizer" in err or "runtime error:" in err:
        return ["sanitizer report"]
    if r["code"] == "timeout":
        return ["no end in 120 s"]
    if r["code"] != 1:
        return []
    out = []
    lines = err.splitlines()
    boxes = [l for l in lines if l.startswith(BOX)]
    if len(boxes) != 1:
        return ["%d fatal boxes" % len(boxes)]
    box = boxes[0]
    if logs == "off" and not box.endswith(", , ") and ", E3D: " not in box:
        out.append("a box with the logs off names more than its message")
    # The lines beside the box, each as the user reads it: "veskar: " left out.
    beside = [l[len(USER):] if l.startswith(USER) else l for l in lines if not l.startswith(BOX)]
    for l in lines:
        if l.startswith(USER) and norm(l[len(USER):]) in quiet_lines:
            out.append("states \"%s\"" % l[len(USER):])
    # The lines of this run's failure; the logs are off, or the message says it all, without.
    # The fault handler's statements in error.txt are the lines they state.
    logged = [l[len(USER):] if l.startswith(USER) else l for l in r["error"] + r["warning"]]
    failures = set(l.strip() for l in logged if norm(l) not in quiet_lines)
    shown = {l: beside.count(l) for l in failures if l}
    if failures and not any(shown.values()) and \
            not any(box.startswith(BOX + l) for l in failures if l):
        out.append("no line of the cause, such as \"%s\"" % sorted(failures)[0])
    out += ["\"%s\" shown %d times beside the box" % (l, n)
            for l, n in sorted(shown.items()) if n > 1]
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="build folder with bin/veskar and the sample data")
    parser.add_argument("--logs", choices=sorted(LOGS), default="off")
    parser.add_argument("--bytes", type=int, default=12, help="changed bytes per file")
    parser.add_argument("--jobs", type=int, default=8)
    args = parser.parse_args()
    binary = os.path.abspath(os.path.join(args.build, "bin", "veskar"))
    source = os.path.abspath(os.path.join(args.build, "data"))
    if not os.path.isfile(binary) or not os.path.isdir(source):
        sys.exit("no %s or no %s" % (binary, source))
    # The lines an unbroken run logs, with the logs on, and the fatal path's own.
    quiet = set(norm(l) for l in OWN)
    for place in FILES:
        base = run(binary, source, place, "extra")
        if base["code"] != 0:
            sys.exit("the unbroken %s does not run: %s" % (place, base["err"][-400:]))
        quiet |= set(norm(l) for l in base["error"] + base["warning"])
    jobs = []
    for place, files in FILES.items():
        for f in files:
            size = os.path.getsize(os.path.join(source, f))
            for kind, at in mutations(size, args.bytes):
                jobs.append((binary, source, place, args.logs, f, kind, at))
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda j: run(*j), jobs))
    stops = [r for r in results if r["code"] == 1]
    failed = 0
    for r in results:
        p = problems(r, quiet, args.logs)
        if p:
            failed += 1
            box = [l for l in r["err"].splitlines() if l.startswith(BOX)]
            print("%-32s %4s %7d  %s\n    %s" % (r["file"], r["kind"], r["at"], "; ".join(p),
                                                box[0] if box else r["err"][-300:]))
    print("%d runs, %d fatal stops, %d with a fault in their messages (logs %s)" %
          (len(results), len(stops), failed, args.logs))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
