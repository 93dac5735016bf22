#!/usr/bin/env bash
# Builds the page into build-web/site: libmorvel (encoder, WAV reader, resampling with libsoxr,
# block loop, quality measure, every option's rule and message; no system calls) compiled to
# WebAssembly as morvel_core.mjs, and the page's own files beside it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out="$root/build-web/site"

packages=()
command -v em++ >/dev/null || packages+=(emscripten)
command -v node >/dev/null || packages+=(nodejs)
# libsoxr's source comes as .tar.xz files and builds with CMake.
command -v cmake >/dev/null || packages+=(cmake)
command -v xz >/dev/null || packages+=(xz-utils)
((${#packages[@]} == 0)) || bash "$root/scripts/install-packages" "${packages[@]}"

# Debian's emscripten finds its JavaScript modules (acorn) through NODE_PATH.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

# libsoxr from Debian's source package, built once into build-web/soxr.
bash "$root/web/build_soxr.sh"
soxr="$root/build-web/soxr/install"

# The library, with the sound-file reader that takes WAV files alone.
shopt -s nullglob
sources=(
  "$root"/src/dmc/*.cpp
  "$root"/src/wave/*.cpp
  "$root"/src/quality/*.cpp
  "$root"/src/plot/*.cpp
  "$root"/src/resample/rate_path.cpp
  "$root"/src/resample/resampler.cpp
  "$root"/src/sound/seekable_bytes.cpp
  "$root"/src/sound/sound_file_none.cpp
  "$root"/src/lib/*.cpp
  "$root"/src/cli/settings.cpp
  "$root"/web/core/*.cpp
)
exports=(
  _malloc _free
  _morvel_converter_new _morvel_converter_free _morvel_set_double
  _morvel_set_string _morvel_set_input_name _morvel_check_options _morvel_option_range
  _morvel_convert_memory _morvel_buffer_free _morvel_decode_memory
  _morvel_error_message _morvel_settings_line _morvel_chosen_line _morvel_warnings
  _morvel_quality _morvel_plot_data _morvel_made_line _morvel_chip_quality
  _morvel_level_cost_line
  _morvel_web_clamped_setting _morvel_web_setting_note _morvel_code_heading
  _morvel_web_watch_progress _morvel_web_keep_chip_preview _morvel_web_take_chip_preview
)
list=$(IFS=,; echo "${exports[*]}")

mkdir -p "$out"
# SIMD128 carries the fast kernel's vector extensions; one file holds the module, since a
# separate .wasm beside it is fetched by URL, which Node's loader cannot parse. libsoxr calls
# its filters through function pointers cast to other types, which WebAssembly traps on unless
# the calls are emulated.
em++ -std=c++17 -O3 -msimd128 -fno-exceptions -Wall -Wextra -Wpedantic \
  -I"$root/include" -I"$root/src" -I"$soxr/include" "${sources[@]}" "$soxr/lib/libsoxr.a" \
  -sEMULATE_FUNCTION_POINTER_CASTS=1 \
  -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createMorvelCore -sALLOW_MEMORY_GROWTH=1 \
  -sMAXIMUM_MEMORY=4GB -sFILESYSTEM=0 -sENVIRONMENT=web,worker,node -sSINGLE_FILE=1 \
  -sEXPORTED_FUNCTIONS="$list" -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8 \
  --extern-pre-js "$root/web/core/module_prelude.js" -o "$out/morvel_core.mjs"

for file in "$root"/web/*.html "$root"/web/*.css "$root"/web/*.js "$root"/web/*.mjs; do
  cp "$file" "$out/"
done
echo "built $out"
