#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs clang-tidy-16 with the checks of .clang-tidy over every file of a
build's compile database, several at a time, and fails on any finding.

A file found clean is remembered in BUILD_DIR/clang-tidy-clean/ under a hash
of everything its result depends on: clang-tidy's version, .clang-tidy, the
compile command and the content of the file and of every header it includes
(as Ninja recorded them at the last build).  Only files where one of those
changed are checked again; a file with findings is checked every time.

Skipped (exit 77) without clang-tidy-16 or a compile database.
    clang_tidy_test.py BUILD_DIR SOURCE_DIR [JOBS]
"""

import concurrent.futures
import hashlib
import json
import os
import shutil
import subprocess
import sys

SKIP = 77


def ninja_deps(build):
    """Source file -> the files its object was built from (empty without Ninja)."""
    try:
        text = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True,
                              check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return {}
    deps, current = {}, None
    for line in text.splitlines():
        if line and not line[0].isspace():
            current = [] if "(VALID)" in line else None
        elif current is not None and line.strip():
            if not current:
                deps.setdefault(os.path.realpath(line.strip()), []).append(current)
            current.append(line.strip())
    return deps


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    build, source = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    jobs = int(sys.argv[3]) if len(sys.argv) == 4 else min(6, os.cpu_count() or 1)
    tidy = shutil.which(os.environ.get("CLANG_TIDY", "clang-tidy-16"))
    if not tidy:
        print("clang_tidy_test: skipped: no clang-tidy-16 (apt-get install clang-tidy-16)")
        return SKIP
    database = os.path.join(build, "compile_commands.json")
    if not os.path.exists(database):
        print(f"clang_tidy_test: skipped: no {database} (CMAKE_EXPORT_COMPILE_COMMANDS)")
        return SKIP

    with open(database, encoding="utf-8") as f:
        entries = json.load(f)
    commands = {}
    for e in entries:
        path = os.path.realpath(os.path.join(e["directory"], e["file"]))
        if path.startswith(source + os.sep) and not path.startswith(build + os.sep):
            commands.setdefault(path, []).append(e.get("command") or " ".join(e.get("arguments", [])))
    if not commands:
        print(f"clang_tidy_test: no files of {source} in {database}", file=sys.stderr)
        return 1

    version = subprocess.run([tidy, "--version"], capture_output=True, text=True).stdout
    with open(os.path.join(source, ".clang-tidy"), "rb") as f:
        config = f.read()
    deps = ninja_deps(build)
    file_hashes = {}

    def content_hash(path):
        if path not in file_hashes:
            try:
                with open(path, "rb") as f:
                    file_hashes[path] = hashlib.sha256(f.read()).hexdigest()
            except OSError:
                file_hashes[path] = "missing"
        return file_hashes[path]

    def key(path):
        h = hashlib.sha256()
        for part in (version.encode(), config, "\n".join(sorted(commands[path])).encode()):
            h.update(hashlib.sha256(part).digest())
        for dep_list in deps[path]:
            for dep in dep_list:
                h.update(f"{dep} {content_hash(dep)}\n".encode())
        return h.hexdigest()

    clean_dir = os.path.join(build, "clang-tidy-clean")
    os.makedirs(clean_dir, exist_ok=True)
    # Without what Ninja recorded (not built yet, or out of date) a file's
    # headers are unknown: it is checked, and not remembered.
    keys = {path: key(path) for path in commands if path in deps}
    todo = sorted(p for p in commands if p not in keys or not os.path.exists(os.path.join(clean_dir, keys[p])))

    def check(path):
        r = subprocess.run([tidy, "-p", build, "--quiet", path], capture_output=True, text=True)
        findings = [l for l in r.stdout.splitlines() if ": warning: " in l or ": error: " in l]
        if r.returncode == 0 and not findings:
            if path in keys:
                open(os.path.join(clean_dir, keys[path]), "w").close()
            return path, None
        return path, r.stdout + r.stderr

    # What no file of the tree has now is forgotten.
    for name in set(os.listdir(clean_dir)) - set(keys.values()):
        os.remove(os.path.join(clean_dir, name))

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, output in pool.map(check, todo):
            if output is not None:
                failed.append(path)
                print(f"--- {os.path.relpath(path, source)}\n{output}", file=sys.stderr)
    print(f"clang_tidy_test: {len(commands)} files, {len(todo)} checked now, "
          f"{len(commands) - len(todo)} unchanged since found clean")
    if failed:
        print("clang_tidy_test: findings in " + ", ".join(os.path.relpath(p, source) for p in failed) +
              "\n(mend them, or, where a check is wrong for the whole tree, leave it out in .clang-tidy "
              "with the reason)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
