#!/usr/bin/env bash
# Builds the page into build-web/site: libmorvel (encoder, WAV reader, resampling with libsoxr,
# block loop, quality measure, every option's rule and message; no system calls) compiled to
# WebAssembly as morvel_core.mjs by the top-level CMake project, and the page's files beside it,
# with the ES module build of fflate, which makes the page's zip files.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out="$root/build-web/site"

packages=()
command -v em++ >/dev/null || packages+=(emscripten)
command -v node >/dev/null || packages+=(nodejs)
# Debian packages npm on its own; other builds of nodejs bring it along.
command -v npm >/dev/null || packages+=(npm)
# libsoxr's source comes as .tar.xz files and builds with CMake.
command -v cmake >/dev/null || packages+=(cmake)
command -v xz >/dev/null || packages+=(xz-utils)
((${#packages[@]} == 0)) || bash "$root/scripts/install-packages" "${packages[@]}"

# Debian's emscripten finds its JavaScript modules (acorn) through NODE_PATH.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

# libsoxr from Debian's source package, built once into build-web/soxr.
bash "$root/web/build_soxr.sh"
soxr="$root/build-web/soxr/install"

# The core, from the top-level CMake project under emcmake (see web/core/core.cmake).
emcmake cmake -S "$root" -B "$root/build-web/core" -DCMAKE_BUILD_TYPE=Release \
  -DMORVEL_WEB_SOXR="$soxr" >/dev/null
cmake --build "$root/build-web/core" -j4

mkdir -p "$out"
cp "$root/build-web/core/morvel_core.mjs" "$out/"
# fflate comes from the registry at the version and checksum that package-lock.json records.
(cd "$root/web" && npm ci --no-audit --no-fund)
cp "$root/web/node_modules/fflate/esm/browser.js" "$out/fflate.js"
for file in "$root"/web/*.html "$root"/web/*.css "$root"/web/*.js "$root"/web/*.mjs; do
  cp "$file" "$out/"
done
echo "built $out"
