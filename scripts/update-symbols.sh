#!/usr/bin/env bash
# Rewrites tests/abi/symbols.txt from a fresh g++ build of the library. Review the diff before
# committing it: every line added or removed is a change of the library's binary interface.
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-out/gcc}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target vovoze -j "$(nproc)"
tests/abi/exported-symbols.sh "$build/vovoze/libvovoze.so" > tests/abi/symbols.txt
git --no-pager diff --stat -- tests/abi/symbols.txt 2>/dev/null || true
echo "tests/abi/symbols.txt: $(wc -l < tests/abi/symbols.txt) symbols"
