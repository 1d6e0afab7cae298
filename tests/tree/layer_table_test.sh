#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The table of layers in doc/HACKING.md says what each layer may use; the
# build enforces what each folder's CMakeLists.txt declares with
# lampcore_layer(NAME USES ...).  Both must name the same layers with the
# same uses, and the drawing above the table must show every layer.
#   layer_table_test.sh SOURCE_DIR
set -euo pipefail
src=$1
hacking=$src/doc/HACKING.md

# "NAME: USE USE ..." sorted, one line per layer, from the declarations
# (comments left out, a declaration may span lines).
declared() {
  local f
  for f in "$src"/lampcore/*/CMakeLists.txt; do
    sed 's/#.*//' "$f" | tr '\n' ' ' | grep -o 'lampcore_layer([^)]*)' || true
  done | sed 's/^lampcore_layer(//; s/)$//' | while read -r name uses_word uses; do
    [ -z "$uses_word" ] || [ "$uses_word" = USES ] || { echo "unreadable declaration: $name $uses_word $uses" >&2; exit 1; }
    echo "$name: $(tr ' ' '\n' <<<"$uses" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')"
  done | sort
}

# The same from the table's rows whose first cell is one layer in backticks;
# the names in backticks in the last cell are its uses.
tabled() {
  sed -n '/^## Layers/,/^## /p' "$hacking" |
    grep -E '^\| `[a-z_]+` \|' | while IFS= read -r row; do
      name=$(sed -E 's/^\| `([a-z_]+)` \|.*/\1/' <<<"$row")
      uses=$(sed -E 's/.*\|([^|]*)\|[[:space:]]*$/\1/' <<<"$row" | grep -oE '`[a-z_]+`' | tr -d '`' | sort | tr '\n' ' ' | sed 's/ $//')
      echo "$name: $uses"
    done | sort
}

# The words of the section's drawing (its first fenced block).
drawn() {
  sed -n '/^## Layers/,/^## /p' "$hacking" | sed -n '/^```/,/^```/p' | sed '1d;$d' | grep -oE '[a-z_]+' | sort -u
}

decl=$(declared)
table=$(tabled)
[ -n "$decl" ] || { echo "layer_table_test: no lampcore_layer declarations found under $src/lampcore" >&2; exit 1; }
[ -n "$table" ] || { echo "layer_table_test: no table of layers found in $hacking" >&2; exit 1; }
if [ "$decl" != "$table" ]; then
  echo "layer_table_test: doc/HACKING.md's table of layers differs from the lampcore_layer declarations" >&2
  echo "(< the declarations in lampcore/*/CMakeLists.txt, > the table):" >&2
  diff <(echo "$decl") <(echo "$table") >&2 || true
  exit 1
fi
missing=$(comm -23 <(sed 's/:.*//' <<<"$decl" | sort -u) <(drawn))
if [ -n "$missing" ]; then
  echo "layer_table_test: the drawing of the layers in doc/HACKING.md lacks: $(tr '\n' ' ' <<<"$missing")" >&2
  exit 1
fi
