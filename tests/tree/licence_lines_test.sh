#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file of the tree names its licence in an SPDX line, so that a
# file copied out of the project still says under what terms it came.
#   licence_lines_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
missing=$(
  find . -path ./.git -prune -o -path './build*' -prune -o -path ./fuzz/corpus -prune -o \
    -path ./fuzz/regressions -prune -o -path ./debian -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.py' -o -name '*.cmake' \
    -o -name CMakeLists.txt -o -name dev -o -path ./.ci/run -o -name '*.1' \) -print |
    while read -r f; do
      head -n 12 "$f" | grep -q 'SPDX-License-Identifier: MIT' || echo "$f"
    done | sort
)
[ -z "$missing" ] || { echo "licence_lines_test: no SPDX line in:"; echo "$missing"; exit 1; } >&2
