#!/usr/bin/env python3
"""Keeps quoted includes in one of two forms: the bare name of a file beside
the including file, or the file's path from the repository root
("firmware/update/fw_update_lib/FW_Updater.h", "data_updaters/CalibError.h").
A name that reaches another folder through an include directory of its target
("TracePrint.h" from usb3/, "usb3/CameraFW.h", "models/tv450/Tv450Family.h")
says nothing of where the file lives; this rewrites it to the root path.

  scripts/include-paths.py [--check] [--skip DIR]... [FILE]...

Without files it takes every tracked C++ source. --check lists what it would
rewrite and fails when there is any; --skip leaves the files under DIR alone.
"""
import argparse
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The folders that targets add as include directories besides the root, in
# the order a compiler would search them.
INCLUDE_ROOTS = [
    "firmware/update/fw_update_lib",
    "data_updaters",
    "XML/parse/browser",
    "fuzz",
    "tests/support",
    "tests/fw_update_lib",
    "tests/usb3",
    "tests/data_updaters",
]

INCLUDE = re.compile(r'^(\s*#\s*include\s*")([^"]+)(".*)$')


def tracked_sources():
    out = subprocess.run(["git", "ls-files", "*.h", "*.cpp", "*.inc"], cwd=ROOT, check=True,
                         capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line]


def exists(path):
    return os.path.isfile(os.path.join(ROOT, path))


def resolve(including, name):
    """The root path `name` reaches from `including`, or None when it is in a
    right form already or reaches no file of the tree (a generated header)."""
    here = os.path.dirname(including)
    beside = os.path.normpath(os.path.join(here, name))
    if exists(beside):
        if "/" not in name:
            return None  # the file beside it, by its bare name
        return beside
    if exists(name):
        return None  # the root path already
    found = [os.path.normpath(os.path.join(r, name)) for r in INCLUDE_ROOTS
             if exists(os.path.join(r, name))]
    return found[0] if found else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--skip", action="append", default=[])
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    skip = [d.rstrip("/") + "/" for d in args.skip]
    files = args.files or tracked_sources()
    changes = 0
    for f in files:
        f = os.path.relpath(os.path.abspath(f), ROOT)
        if any(f.startswith(d) for d in skip):
            continue
        with open(os.path.join(ROOT, f), encoding="utf-8") as stream:
            lines = stream.read().split("\n")
        changed = False
        for i, line in enumerate(lines):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = resolve(f, match.group(2))
            if target is None or target == match.group(2):
                continue
            changes += 1
            if args.check:
                print(f"{f}:{i + 1}: \"{match.group(2)}\" is \"{target}\"")
                continue
            lines[i] = match.group(1) + target + match.group(3)
            changed = True
        if changed:
            with open(os.path.join(ROOT, f), "w", encoding="utf-8") as stream:
                stream.write("\n".join(lines))
    if args.check and changes:
        print(f"{changes} includes name another folder's file without its root path",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
