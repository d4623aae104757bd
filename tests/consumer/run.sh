#!/usr/bin/env bash
# Installs the built library and tool into a fresh prefix, moves the prefix elsewhere, and checks
# that the installed tool starts without LD_LIBRARY_PATH and that a small program builds against
# it and runs, twice: with CMake's find_package(vovoze) and with pkg-config.
#   run.sh BUILD_DIR CXX [EXTRA_FLAGS]
set -euo pipefail
build=${1:?build folder}
cxx=${2:?compiler}
flags=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vovoze-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH

cmake --install "$build" --prefix "$work/installed" >/dev/null
# The run paths are relative to the installed files, so the prefix can be moved.
mv "$work/installed" "$work/prefix"
prefix=$work/prefix
for f in include/vovoze/vovoze.h include/vovoze/version.h; do
  [[ -f "$prefix/$f" ]] || { echo "not installed: $f"; exit 1; }
done

echo "-- installed tool"
if [[ -x "$prefix/bin/vovoze" ]]; then
  version=$("$prefix/bin/vovoze" --version)
  echo "$version"
  [[ "$version" == "vovoze "[0-9]*.[0-9]*.[0-9]* ]] || { echo "unexpected version line"; exit 1; }
  [[ -f "$prefix/share/bash-completion/completions/vovoze" ]] || { echo "no bash completion installed"; exit 1; }
  page="$prefix/share/man/man1/vovoze.1"
  if command -v help2man >/dev/null; then
    [[ -f "$page" ]] || { echo "no manual page installed"; exit 1; }
    if command -v man >/dev/null; then man -l "$page" >/dev/null; fi
    for command in format events extract call settings; do
      grep -q "^command $command:" "$page" || { echo "the manual page lacks the command $command"; exit 1; }
    done
  fi
fi

echo "-- find_package(vovoze)"
cmake -S "$here/project" -B "$work/cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake"
"$work/cmake/consumer"

echo "-- pkg-config vovoze"
pc=$(dirname "$(find "$prefix" -name vovoze.pc | head -n 1)")
cflags=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags vovoze)
if [[ "$cflags" == *-std=* ]]; then
  echo "pkg-config --cflags names a language standard: $cflags"
  exit 1
fi
# The consumer picks its own standard (a later one than the library's here); the run path to the
# library comes from the .pc file.
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++2b $flags "$here/project/main.cpp" -o "$work/consumer-pc" \
  $cflags $(PKG_CONFIG_PATH="$pc" pkg-config --libs vovoze)
"$work/consumer-pc"
