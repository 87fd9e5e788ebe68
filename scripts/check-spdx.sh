#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lists the tracked source files whose first lines carry no
# "SPDX-License-Identifier:" line, and fails when there is one.
# Sources: C/C++ and assembler, CMake, shell, Python, the Makefile, the
# linker script, the CI script and debian/rules. Data (fuzz corpora,
# pictures), documentation and debian/'s other files are left out:
# LICENSE and debian/copyright cover them.
# Usage: scripts/check-spdx.sh [-q]   (-q: only the exit status)
set -euo pipefail
cd "$(dirname "$0")/.."
quiet=0
[ "${1:-}" = -q ] && quiet=1
missing=0
while IFS= read -r -d '' f; do
  [ -f "$f" ] || continue
  case "$f" in
    *.cc|*.h|*.c|*.S|*.ld|*.cmake|*CMakeLists.txt|*.sh|*.py|Makefile|.ci/run|debian/rules) ;;
    *) continue ;;
  esac
  if ! head -n 5 "$f" | grep -q 'SPDX-License-Identifier:'; then
    missing=$((missing + 1))
    [ "$quiet" = 1 ] || echo "no SPDX line: $f"
  fi
done < <(git ls-files -z)
[ "$quiet" = 1 ] || echo "check-spdx: $missing file(s) without an SPDX line"
[ "$missing" -eq 0 ]
