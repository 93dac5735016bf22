#!/usr/bin/env bash
# Runs each shell block of the README's "Converting a folder" section on a folder of sounds,
# and checks that every sound got the stream and the preview of a plain conversion.
# Usage: readme_recipes.sh MORVEL README SAMPLE
set -euo pipefail
morvel=$1 readme=$2 sample=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$morvel" "$work/bin/morvel"
export PATH="$work/bin:$PATH"

awk '/^## Converting a folder/ { inside = 1; next }
     /^## / { inside = 0 }
     inside && /^```/ { block++; next }
     inside && block % 2 == 1 { print > (dir "/recipe" (block + 1) / 2 ".sh") }' \
  dir="$work" "$readme"
recipes=("$work"/recipe*.sh)
[[ ${#recipes[@]} -ge 2 ]] || { echo "no recipes found" >&2; exit 1; }

for recipe in "${recipes[@]}"; do
  run="$work/run" expected="$work/expected"
  rm -rf "$run" "$expected"
  mkdir -p "$run/sounds" "$expected"
  for name in one "two words" three; do
    cp "$sample" "$run/sounds/$name.wav"
  done
  (cd "$run" && bash "$recipe" >/dev/null)
  (cd "$expected" && morvel "$sample" plain.dmc >/dev/null)
  for name in one "two words" three; do
    cmp "$run/out/$name.dmc" "$expected/plain.dmc"
    cmp "$run/out/$name.preview.wav" "$expected/decomp.wav"
  done
  [[ ! -e "$run/decomp.wav" ]] || { echo "$recipe left a decomp.wav" >&2; exit 1; }
  echo "$(basename "$recipe"): ok"
done
