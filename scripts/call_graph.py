#!/usr/bin/env python3
"""Folder circles by link, not by include.

Reads the object files of a CMake build (BUILD/CMakeFiles/<target>.dir/<top>/<folder>/*.o), gives
every symbol that one folder alone defines to that folder, and draws an arrow from a folder to each
other folder whose symbols its objects use (nm's undefined symbols). Symbols defined in more than
one folder (inline functions, templates) are nobody's. Prints each circle of folders with the
arrows inside it and a few of the symbols behind each arrow, then every arrow against the layer
order of docs/development.md (folder_graph.layer_order); exits 1 when there is a circle or such an
arrow.

A call through an interface that a higher folder installs (a table of function pointers, a virtual
method of a class declared below) leaves no undefined symbol below, so it draws no arrow up: that
is the intended way for a lower folder to reach a higher one.

Usage: call_graph.py BUILD_DIR [--depth N] [--all]
  --depth N  folders N levels deep (default 2: base/core, engine/render, game/app, ...)
  --all      print every arrow, not only those inside circles
"""
import collections
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts
from folder_graph import circles, order_report


TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def source_of(obj):
    """The parts of an object's source path (BUILD/CMakeFiles/<target>.dir/<source>.o), or None."""
    parts = obj.split(os.sep)
    for i, p in enumerate(parts):
        if p.endswith('.dir') and i + 1 < len(parts):
            return parts[i + 1:]
    return None


def folder_of(source, depth):
    rest = source[:-1]
    if not rest or rest[0] in ('cmake', 'tests', 'bench', 'fuzz', 'tools'):
        return None
    return '/'.join(rest[:depth])


def symbols(obj):
    out = subprocess.run(['nm', '-P', obj], capture_output=True, text=True).stdout
    defined, used = set(), set()
    for line in out.splitlines():
        f = line.split()
        if len(f) < 2:
            continue
        name, kind = f[0], f[1]
        if kind == 'U':
            used.add(name)
        elif kind in 'TDBRVWu':
            defined.add(name)
    return defined, used


def demangle(names):
    r = subprocess.run(['c++filt'], input='\n'.join(names), capture_output=True, text=True)
    return r.stdout.split('\n') if r.returncode == 0 else list(names)


def main():
    args = sys.argv[1:]
    if not args or args[0].startswith('-'):
        print(__doc__.strip())
        return 2
    build, depth, show_all = args[0], 2, '--all' in args
    if '--depth' in args:
        depth = int(args[args.index('--depth') + 1])
    objs = []
    for d, _, files in os.walk(os.path.join(build, 'CMakeFiles')):
        objs += [os.path.join(d, f) for f in files if f.endswith('.o')]
    owners = collections.defaultdict(set)
    uses = collections.defaultdict(set)
    for o in objs:
        source = source_of(os.path.relpath(o, build))
        # An object whose source is gone (a file moved since the build dir was made) is left out.
        if not source or not os.path.exists(os.path.join(TOP, *source)[:-len('.o')]):
            continue
        fold = folder_of(source, depth)
        if not fold:
            continue
        defined, used = symbols(o)
        for s in defined:
            owners[s].add(fold)
        uses[fold] |= used
    owner = {s: next(iter(f)) for s, f in owners.items() if len(f) == 1}
    arrows = collections.defaultdict(set)
    for fold, used in uses.items():
        for s in used:
            o = owner.get(s)
            if o and o != fold:
                arrows[(fold, o)].add(s)
    graph = collections.defaultdict(set)
    for a, b in arrows:
        graph[a].add(b)
    found = circles(graph, list(uses))
    print('folders: %d, arrows: %d, circles by link: %d' % (len(uses), len(arrows), len(found)))
    inside = set()
    for comp in found:
        members = set(comp)
        print('\ncircle of %d folders: %s' % (len(comp), ', '.join(comp)))
        for (a, b), syms in sorted(arrows.items(), key=lambda kv: (-len(kv[1]), kv[0])):
            if a in members and b in members:
                inside.add((a, b))
                names = demangle(sorted(syms)[:3])
                print('  %-18s -> %-18s %3d symbols, e.g. %s' % (a, b, len(syms), '; '.join(n for n in names if n)))
    if show_all:
        print('\nevery arrow:')
        for (a, b), syms in sorted(arrows.items()):
            print('  %-18s -> %-18s %3d%s' % (a, b, len(syms), '  (in a circle)' if (a, b) in inside else ''))
    against = order_report(TOP, arrows, depth)
    return 1 if found or against else 0


if __name__ == '__main__':
    sys.exit(main())
