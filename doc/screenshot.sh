#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renews doc/screenshot.svg, the picture of the README: funkelwerk_a runs in a
# pseudo-terminal and the screen is read back through libvterm.
#   doc/screenshot.sh [BUILD_DIR]    (default build/, configured with the tests)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target funkelwerk_screenshot funkelwerk_a >/dev/null
"$build/doc/funkelwerk_screenshot" "$build/variant_a/funkelwerk_a" >"$root/doc/screenshot.svg.new"
mv "$root/doc/screenshot.svg.new" "$root/doc/screenshot.svg"
echo "doc/screenshot.svg"
