#!/usr/bin/env bash
# Builds the page into build-web/site: the core (encoder, WAV reader and quality measure,
# no system calls) compiled to WebAssembly as morvel_core.mjs, and the page's own files beside it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out="$root/build-web/site"

packages=(emscripten)
command -v node >/dev/null || packages+=(nodejs)
command -v em++ >/dev/null || bash "$root/scripts/install-packages" "${packages[@]}"

# Debian's emscripten finds its JavaScript modules (acorn) through NODE_PATH.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

sources=(
  "$root"/src/dmc/*.cpp
  "$root"/src/wave/*.cpp
  "$root"/src/quality/*.cpp
  "$root"/web/core/*.cpp
)
exports=(
  _malloc _free
  _morvel_result_new _morvel_result_free
  _morvel_read_wave _morvel_convert_wave _morvel_convert_samples _morvel_convert_at_rate _morvel_decode
  _morvel_result_stream _morvel_result_stream_size
  _morvel_result_preview _morvel_result_preview_size
  _morvel_result_settings _morvel_result_message _morvel_result_figure
  _morvel_result_targets _morvel_result_levels _morvel_result_bits
  _morvel_result_samples _morvel_result_sample_count _morvel_result_sample_rate
)
list=$(IFS=,; echo "${exports[*]}")

mkdir -p "$out"
# SIMD128 carries the fast kernel's vector extensions; one file holds the module, since a
# separate .wasm beside it is fetched by URL, which Node's loader cannot parse.
em++ -std=c++17 -O3 -msimd128 -fno-exceptions -Wall -Wextra -Wpedantic \
  -I"$root/src" -I"$root/web/core" "${sources[@]}" \
  -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createMorvelCore -sALLOW_MEMORY_GROWTH=1 \
  -sMAXIMUM_MEMORY=4GB -sFILESYSTEM=0 -sENVIRONMENT=web,worker,node -sSINGLE_FILE=1 \
  -sEXPORTED_FUNCTIONS="$list" -sEXPORTED_RUNTIME_METHODS=UTF8ToString \
  --extern-pre-js "$root/web/core/module_prelude.js" -o "$out/morvel_core.mjs"

shopt -s nullglob
for file in "$root"/web/*.html "$root"/web/*.css "$root"/web/*.js "$root"/web/*.mjs; do
  cp "$file" "$out/"
done
echo "built $out"
