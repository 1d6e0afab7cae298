#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# No target compiles with the repository root on its include path: there
# "lampcore/terminal/tty.h" would be found by any file, past the layering
# that the layers' own include roots enforce.
#   include_roots_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
exec python3 - "$1" "$2/compile_commands.json" <<'PY'
import json, os, shlex, sys

root = os.path.realpath(sys.argv[1])
offending = set()
for entry in json.load(open(sys.argv[2])):
    words = shlex.split(entry["command"])
    for i, word in enumerate(words):
        if word in ("-I", "-isystem") and i + 1 < len(words):
            folder = words[i + 1]
        elif word.startswith("-I"):
            folder = word[2:]
        elif word.startswith("-isystem") and len(word) > len("-isystem"):
            folder = word[len("-isystem"):]
        else:
            continue
        folder = os.path.join(entry["directory"], folder)
        if os.path.realpath(folder) == root:
            offending.add(os.path.relpath(entry["file"], root))
if offending:
    print("include_roots_test: the repository root is an include path of:", *sorted(offending), sep="\n  ",
          file=sys.stderr)
    sys.exit(1)
print("include_roots_test: no target includes from the repository root")
PY
