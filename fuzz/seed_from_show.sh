#!/usr/bin/env bash
# Adds seeds taken from the show's own data (what `velmora gen DIR` made) to fuzz/corpus/NAME/:
# the smaller pictures, the scripts and their formulas, and a small archive packed from some of
# them. Run `scripts/fuzz.sh merge` afterwards to keep only the seeds that add coverage.
#   fuzz/seed_from_show.sh build/data [build/velmora]
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:?usage: fuzz/seed_from_show.sh DATA_DIR [VELMORA]}
velmora=${2:-build/velmora}
corpus=fuzz/corpus

# A seed with a leading byte (the picture kind, or the script to read), written as octal.
seed() { # TARGET NAME BYTE FILE
  mkdir -p "$corpus/$1"
  { printf "\\$(printf '%03o' "$3")"; cat "$4"; } >"$corpus/$1/show-$2"
}

# Pictures: only the show's small icon. The others are full frames, and a fuzzer that starts from
# full frames decodes 64,000 pixels for nearly every input and runs a hundred times slower; the
# small seeds of fuzz/make_seeds.cpp come from the same encoders and settings.
seed gif rr.gif 0 "$data/rr.gif"

# The scripts as the token reader sees them, and as their loaders read them.
mkdir -p "$corpus/script"
for f in "$data"/*.scr; do cp "$f" "$corpus/script/show-$(basename "$f")"; done
n=0
for name in llogo voxhhh smoke credits; do
  [ -f "$data/$name.scr" ] && seed scene_scripts "$name.scr" "$n" "$data/$name.scr"
  n=$((n + 1))
done

# The formulas of the smoke script: the fourth word of each of its first four records.
mkdir -p "$corpus/expr"
grep -v '^#' "$data/smoke.scr" | awk 'NF == 4 { print $4 }' | while read -r formula; do
  printf '%s' "$formula" >"$corpus/expr/show-$(printf '%s' "$formula" | sha1sum | cut -c1-12)"
done

# The fog's and the wave's formula files, as their loaders read them.
for name in fogfunc wffunc; do
  mkdir -p "$corpus/$name"
  [ -f "$data/$name.exp" ] && cp "$data/$name.exp" "$corpus/$name/show-$name.exp"
done

# A small show: a stand-in program with three of the show's files appended as its archive.
if [ -x "$velmora" ]; then
  work=$(mktemp -d)
  printf '#!program' >"$work/program"
  cp "$data/llogo.scr" "$data/rr.gif" "$data/codeo.gif" "$work/"
  (cd "$work" && "$OLDPWD/$velmora" pack archive program llogo.scr rr.gif codeo.gif >/dev/null)
  mkdir -p "$corpus/archive"
  cp "$work/archive" "$corpus/archive/show-three-files"
  rm -rf "$work"
fi
echo "seeds added from $data"
