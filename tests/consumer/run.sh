#!/usr/bin/env bash
# Installs the built library into a temporary prefix and builds a small program against it twice:
# with CMake's find_package(vovoze) and with pkg-config. Each program must run and print its line.
#   run.sh BUILD_DIR CXX [EXTRA_FLAGS]
set -euo pipefail
build=${1:?build folder}
cxx=${2:?compiler}
flags=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vovoze-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
[[ -f "$work/prefix/include/vovoze/vovoze.h" ]] || { echo "no umbrella header installed"; exit 1; }

echo "-- find_package(vovoze)"
cmake -S "$here/project" -B "$work/cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake"
"$work/cmake/consumer"

echo "-- pkg-config vovoze"
pc=$(dirname "$(find "$work/prefix" -name vovoze.pc | head -n 1)")
libdir=$(PKG_CONFIG_PATH="$pc" pkg-config --variable=libdir vovoze)
# shellcheck disable=SC2046,SC2086
"$cxx" $flags "$here/project/main.cpp" -o "$work/consumer-pc" \
  $(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs vovoze) -Wl,-rpath,"$libdir"
"$work/consumer-pc"
