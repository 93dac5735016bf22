#!/usr/bin/env bash
# Builds libsoxr for the WebAssembly core into build-web/soxr/install (lib/libsoxr.a and
# include/soxr.h), from Debian's source package of the suites that this machine's apt takes its
# packages from, so that the page resamples with the command line's resampler. apt runs on a
# sources list, package lists and cache of its own under build-web/soxr/apt and leaves the
# machine's apt as it was. A second run finds the library built and does nothing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work="$root/build-web/soxr"
prefix="$work/install"
[[ -f "$prefix/lib/libsoxr.a" ]] && exit 0

apt_dir="$work/apt"
rm -rf "$apt_dir" "$work/source" "$work/build"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"

# A deb-src line for every deb entry of apt's sources: one-line entries as they are, deb822
# stanzas (Types, URIs, Suites, Components, Signed-By as a keyring file, Enabled) one line for
# each URI and suite.
shopt -s nullglob
one_line=(/etc/apt/sources.list.d/*.list)
[[ -f /etc/apt/sources.list ]] && one_line+=(/etc/apt/sources.list)
{
  for file in "${one_line[@]}"; do
    awk '$1 == "deb" { $1 = "deb-src"; print }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    awk '
      function emit(   u, s, uri, suite, options) {
        if (field["types"] !~ /(^| )deb( |$)/ || tolower(field["enabled"]) == "no") return
        options = field["signed-by"] ~ /^\// ? "[signed-by=" field["signed-by"] "] " : ""
        split(field["uris"], uri, " ")
        split(field["suites"], suite, " ")
        for (u in uri) for (s in suite) print "deb-src " options uri[u] " " suite[s] " " field["components"]
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { emit(); delete field; next }
      /^[^ \t][^:]*:/ {
        key = tolower(substr($0, 1, index($0, ":") - 1))
        value = substr($0, index($0, ":") + 1)
        gsub(/^[ \t]+|[ \t]+$/, "", value)
        gsub(/[ \t]+/, " ", value)
        field[key] = value
      }
      END { emit() }' "$file"
  done
} >"$apt_dir/sources.list"
if [[ ! -s "$apt_dir/sources.list" ]]; then
  echo "build_soxr.sh: apt's sources name no Debian archive to take libsoxr's source from" >&2
  exit 1
fi

apt_options=(
  -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
)
apt-get "${apt_options[@]}" -q update
mkdir -p "$work/download"
(cd "$work/download" && apt-get "${apt_options[@]}" -q source --download-only libsoxr)

# dpkg-source unpacks the upstream source with Debian's patches applied, as the command line's
# libsoxr was built; without it, the upstream tarball alone.
if command -v dpkg-source >/dev/null; then
  dpkg-source -x "$work"/download/libsoxr_*.dsc "$work/source"
else
  mkdir -p "$work/source"
  tar -xf "$work"/download/libsoxr_*.orig.tar.* -C "$work/source" --strip-components=1
fi

export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
emcmake cmake -S "$work/source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DWITH_OPENMP=OFF \
  -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_LSR_BINDINGS=OFF
cmake --build "$work/build" -j"$(nproc)"
cmake --install "$work/build"
