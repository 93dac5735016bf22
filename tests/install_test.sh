#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks what the shared library exports, builds
# examples/convert.c against the package through pkg-config (shared and static) and
# find_package (shared and static), and runs each build against the installed morvel: the same
# stdout, stderr, exit status and bytes of both files. With a Python, the installed Python module
# too, through the link beside it to the installed library.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER CMAKE [EXTRA_FLAGS [PYTHON_DIR [PYTHON]]]
# EXTRA_FLAGS are the compile and link flags that a sanitized build's programs need; PYTHON_DIR
# is where the Python module goes under the prefix, and PYTHON runs it.
set -eEuo pipefail
# A command that fails without a word of its own is still named.
trap 'echo "install_test: line $LINENO: \"$BASH_COMMAND\" exited with status $?" >&2' ERR
build=$1
source=$2
cc=$3
cmake=$4
read -ra extra <<<"${5:-}"
python_dir=${6:-}
python=${7:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/log
fail() {
  echo "install_test: $*" >&2
  exit 1
}
# Runs a step quietly; on failure, shows its output and names it.
step() {
  local what=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$what failed"; }
}
command -v pkg-config >/dev/null ||
  fail "needs pkg-config; on Debian: apt-get install pkg-config"

prefix=$work/prefix
step "cmake --install" "$cmake" --install "$build" --prefix "$prefix"
# The library's folder, found by the static library: the Python module's folder holds a link
# named libmorvel.so.1 as well.
archive=$(cd "$prefix" && find . -name libmorvel.a)
[[ -n $archive ]] || fail "no libmorvel.a installed"
libdir=$(dirname "${archive#./}")
so=$prefix/$libdir/libmorvel.so.1
[[ -e $so ]] || fail "no libmorvel.so.1 installed"

# The package and nothing else: no internal header, no helper library.
(cd "$prefix" && find . ! -type d) | sed 's|^\./||' >"$work/installed"
module=
[[ -z $python_dir ]] ||
  module="|${python_dir//./\\.}/morvel/(__init__\.py|_library\.py|libmorvel\.so\.1)"
unexpected=$(grep -Ev "^(bin/morvel|include/morvel/morvel\.h|share/man/man1/morvel\.1|\
$libdir/libmorvel\.(a|so(\.[0-9.]+)?)|$libdir/pkgconfig/morvel\.pc|\
$libdir/cmake/morvel/morvel[A-Za-z-]*\.cmake|$module)$" "$work/installed" || true)
[[ -z $unexpected ]] || fail "installed beyond the package:"$'\n'"$unexpected"
for file in bin/morvel share/man/man1/morvel.1 "$libdir/libmorvel.a"; do
  [[ -f $prefix/$file ]] || fail "$file is not installed"
done
[[ -L $prefix/$libdir/libmorvel.so ]] || fail "no libmorvel.so link"
# Relocatable: the pc file and the CMake files name no absolute path, libsoxr's included.
absolute=$(cat "$prefix/$libdir"/pkgconfig/morvel.pc "$prefix/$libdir"/cmake/morvel/*.cmake |
  grep -Ev '^[[:space:]]*#' | grep -E '(^|[";= (])/[A-Za-z]' || true)
[[ -z $absolute ]] || fail "the package names absolute paths:"$'\n'"$absolute"

# grep reads to the end, so that no writer before it meets a closed pipe under pipefail.
readelf -d "$so" | grep 'Library soname: \[libmorvel\.so\.1\]' >/dev/null ||
  fail "libmorvel.so.1 has not the SONAME libmorvel.so.1"
# Exactly the functions that the public header declares.
grep '^MORVEL_API' "$prefix/include/morvel/morvel.h" | grep -o 'morvel_[a-z0-9_]*(' | tr -d '(' |
  sort >"$work/declared"
nm -D --defined-only "$so" | awk '{print $NF}' | sort >"$work/exported"
diff "$work/declared" "$work/exported" >"$log" ||
  { cat "$log" >&2; fail "libmorvel.so.1 exports other symbols than the header's functions"; }

# Whether a program loads libmorvel.so.1.
needs_libmorvel() { readelf -d "$1" | grep 'NEEDED.*\[libmorvel\.so\.1\]' >/dev/null; }

example=$source/examples/convert.c
cflags=(-std=c99 -Wall -Wextra -Wpedantic -Werror "${extra[@]}")
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
read -ra shared_flags <<<"$(pkg-config --cflags --libs morvel)"
step "the build with pkg-config" "$cc" "${cflags[@]}" "$example" -o "$work/pc_shared" \
  "${shared_flags[@]}"
# -l:libmorvel.a: the linker would take libmorvel.so beside it for -lmorvel.
read -ra static_flags <<<"$(pkg-config --static --cflags --libs morvel)"
static_flags=("${static_flags[@]/#-lmorvel/-l:libmorvel.a}")
step "the static build with pkg-config" "$cc" "${cflags[@]}" "$example" -o "$work/pc_static" \
  "${static_flags[@]}"
step "the example's CMake configuration" "$cmake" -S "$source/examples" -B "$work/cmake" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${extra[*]}" \
  -DCMAKE_EXE_LINKER_FLAGS="${extra[*]}"
step "the example's CMake build" "$cmake" --build "$work/cmake"
examples=("$work/pc_shared" "$work/pc_static" "$work/cmake/convert" "$work/cmake/convert_static")
for program in "${examples[@]}"; do
  case $program in
    *static) ! needs_libmorvel "$program" || fail "$program loads libmorvel.so.1" ;;
    *) needs_libmorvel "$program" || fail "$program does not load libmorvel.so.1" ;;
  esac
done

# Runs a command in a fresh directory, keeping its stdout, stderr and exit status there.
run_in() {
  local dir=$1
  shift
  mkdir "$dir"
  local status=0
  (cd "$dir" && LD_LIBRARY_PATH=$prefix/$libdir "$@" >stdout 2>stderr) || status=$?
  echo "$status" >"$dir/status"
}
same_results() {
  local name
  for name in stdout stderr status out.dmc preview.wav; do
    if [[ -e $1/$name || -e $2/$name ]]; then
      cmp -s "$1/$name" "$2/$name" || fail "$3: $name differs from the installed morvel's"
    fi
  done
}

mkdir "$work/in"
cp "$source/samples/sweep.wav" "$work/in/sweep.wav"
printf 'not a wave file\n' >"$work/in/notes.txt"
# The sweep's bytes as 8-bit samples at 8000 Hz, and eight frames of stereo silence.
{
  printf 'RIFF\xac\x13\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00'
  printf '\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00data\x88\x13\x00\x00'
  head -c 5044 "$source/samples/sweep.wav" | tail -c 5000
} >"$work/in/eight.wav"
{
  printf 'RIFF\x44\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00'
  printf '\x40\x1f\x00\x00\x00\x7d\x00\x00\x04\x00\x10\x00data\x20\x00\x00\x00'
  head -c 32 /dev/zero
} >"$work/in/stereo.wav"
# Each case: the exit status that morvel must give, the input and its settings.
cases=("0 sweep.wav" "0 sweep.wav 150 32" "0 sweep.wav 1000 2" "0 sweep.wav 333 40"
  "0 eight.wav" "0 eight.wav 120 7" "1 stereo.wav" "1 notes.txt")
n=0
for case in "${cases[@]}"; do
  read -ra words <<<"$case"
  input=$work/in/${words[1]}
  settings=("${words[@]:2}")
  n=$((n + 1))
  run_in "$work/cli$n" "$prefix/bin/morvel" -p preview.wav "$input" out.dmc "${settings[@]}"
  [[ $(<"$work/cli$n/status") == "${words[0]}" ]] ||
    fail "the installed morvel exits $(<"$work/cli$n/status") on ${case#* }"
  for program in "${examples[@]}"; do
    dir=$work/run$n-$(basename "$program")
    run_in "$dir" "$program" "$input" out.dmc preview.wav "${settings[@]}"
    same_results "$work/cli$n" "$dir" "$(basename "$program") ${case#* }"
  done
done

# Every setting, through the library's file callbacks, in a C program built with pkg-config
# alone: what it says and writes is what morvel says and writes.
step "the build of c_api_convert" "$cc" "${cflags[@]}" "$source/tests/c_api_convert.c" \
  -o "$work/c_api_convert" "${shared_flags[@]}"
settings=("" "--start -32 : 333 40" "--pad 16+1 : 150" "--max-bytes 1000 --pad 16+1 : 400"
  "--max-bytes 100" "--mix" "--rate 11025 --pad 16+1" "--rate 8000 --quality --amplitude 17.5 --start 5"
  "--rate 16000 --amplitude auto" "--rate 5512.5 --quality --max-bytes 300 --mix")
for setting in "${settings[@]}"; do
  options=${setting%%:*}
  read -ra options <<<"$options"
  positional=()
  [[ $setting == *:* ]] && read -ra positional <<<"${setting#*:}"
  for file in sweep.wav eight.wav stereo.wav notes.txt; do
    n=$((n + 1))
    input=$work/in/$file
    run_in "$work/cli$n" "$prefix/bin/morvel" "${options[@]}" -p preview.wav "$input" out.dmc \
      "${positional[@]}"
    run_in "$work/capi$n" "$work/c_api_convert" "${options[@]}" "$input" out.dmc preview.wav \
      "${positional[@]}"
    same_results "$work/cli$n" "$work/capi$n" "c_api_convert $setting on $file"
  done
done
# The installed Python module with PYTHONPATH alone: it loads the installed library through the
# relative link beside it, and converts and decodes as the installed morvel does.
if [[ -n $python ]]; then
  package=$prefix/$python_dir/morvel
  [[ $(readlink "$package/libmorvel.so.1") != /* ]] ||
    fail "the Python module's link to libmorvel.so.1 is not relative"
  # python INPUT NAME=VALUE...: the conversion's files, each value given as text.
  convert_script='import os, sys, morvel
assert os.path.realpath(morvel._library.path) == os.environ["INSTALLED_LIBRARY"]
conversion = morvel.convert(sys.argv[1], **dict(arg.split("=", 1) for arg in sys.argv[2:]))
open("out.dmc", "wb").write(conversion.stream)
open("preview.wav", "wb").write(conversion.preview)
open("out.wav", "wb").write(morvel.decode(conversion.stream, rate=conversion.bit_rate_hz))'
  settings=("|" "--pad 16+1 : 150|pad=16+1 upsample_pct=150"
    "--rate 11025 --quality --amplitude auto|rate=11025 quality=1 amplitude=auto")
  for setting in "${settings[@]}"; do
    cli=${setting%%|*}
    options=${cli%%:*}
    read -ra options <<<"$options"
    positional=()
    [[ $cli == *:* ]] && read -ra positional <<<"${cli#*:}"
    read -ra keywords <<<"${setting#*|}"
    n=$((n + 1))
    run_in "$work/cli$n" "$prefix/bin/morvel" "${options[@]}" -p preview.wav "$work/in/sweep.wav" \
      out.dmc "${positional[@]}"
    mkdir "$work/python$n"
    (cd "$work/python$n" && INSTALLED_LIBRARY=$(realpath "$so") PYTHONPATH=$prefix/$python_dir \
      PYTHONDONTWRITEBYTECODE=1 "$python" -c "$convert_script" "$work/in/sweep.wav" \
      "${keywords[@]}") >"$log" 2>&1 ||
      { cat "$log" >&2; fail "the Python module failed: $setting"; }
    rate=$(od -An -tu4 -j24 -N4 "$work/cli$n/preview.wav" | tr -d ' ')
    (cd "$work/cli$n" && "$prefix/bin/morvel" --decode --rate "$rate" out.dmc out.wav) ||
      fail "morvel --decode failed"
    for name in out.dmc preview.wav out.wav; do
      cmp -s "$work/cli$n/$name" "$work/python$n/$name" ||
        fail "the Python module's $name differs from the installed morvel's: $setting"
    done
  done
fi
echo "install_test: the package, its exports, ${#examples[@]} example builds, every setting" \
  "through the installed library${python:+ and the Python module} agree with morvel"
