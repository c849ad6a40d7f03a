#!/usr/bin/env bash
# Formats the lines a change touches with the project's .clang-format, leaving the rest alone.
#   scripts/format.sh          lines changed since the last commit (staged or not)
#   scripts/format.sh BASE     lines changed since BASE (a commit or branch), e.g. main
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-HEAD}
formatter=$(command -v git-clang-format || command -v git-clang-format-14 || true)
if [ -z "$formatter" ]; then
  echo "format.sh: git-clang-format not found (Debian package clang-format)" >&2
  exit 1
fi
# Untracked sources count as changed too: mark them for addition without staging their content.
mapfile -t untracked < <(git ls-files --others --exclude-standard -- '*.cpp' '*.h')
[ ${#untracked[@]} -eq 0 ] || git add --intent-to-add -- "${untracked[@]}"
"$formatter" --binary "$(command -v clang-format)" --force --extensions cpp,h "$base" -- . || true
