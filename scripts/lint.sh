#!/usr/bin/env bash
# Formatting and static checks of the tracked C++ files; fails on the first kind that finds
# anything.
#   scripts/lint.sh            both
#   scripts/lint.sh format     clang-format-14 --dry-run -Werror with the root .clang-format
#   scripts/lint.sh tidy [PATH...]
#                              clang-tidy-14 with a short list of checks that find real faults
#                              (bugprone, among them use-after-move, and performance), every
#                              finding an error; PATHs (files or folders) limit the files checked
# The compilation database comes from a configuration of its own, out/lint (clang 14).
set -euo pipefail

cd "$(dirname "$0")/.."
what=${1:-all}
[[ $# -gt 0 ]] && shift
jobs=${VOVOZE_JOBS:-$(nproc)}

# The checks beside bugprone-* that are left out report matters of style more often than faults
# in this code base (swappable parameters, narrowing that the types make safe), do not see the
# shared-block comparison with which the copy-on-write holders handle self-assignment, or flag
# the interface's historical enumeration names (_AccessMode).
# Also left out: not-null-terminated-result (it reads every memcpy of bytes as a string copy) and
# inefficient-vector-operation and inefficient-string-concatenation (small vectors and strings built
# in loops of tests and benchmarks, written for reading).
checks='-*,bugprone-*,-bugprone-easily-swappable-parameters,-bugprone-narrowing-conversions,'\
'-bugprone-branch-clone,-bugprone-exception-escape,-bugprone-implicit-widening-of-multiplication-result,'\
'-bugprone-unhandled-self-assignment,-bugprone-reserved-identifier,'\
'-bugprone-not-null-terminated-result,'\
'performance-*,-performance-no-int-to-ptr,-performance-inefficient-vector-operation,'\
'-performance-inefficient-string-concatenation'

check_format() {
  echo "== clang-format"
  git ls-files -z '*.cpp' '*.h' | xargs -0 -r -n 50 -P "$jobs" clang-format-14 --dry-run -Werror
}

check_tidy() {
  echo "== clang-tidy"
  local build=out/lint
  cmake -S . -B "$build" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
    -DVOVOZE_BUILD_TESTS=ON -DVOVOZE_BUILD_TOOLS=ON -DVOVOZE_BUILD_BENCH=ON >/dev/null
  # The tracked sources that the database compiles (not the generated ones), optionally limited.
  python3 - "$build/compile_commands.json" "$@" <<'PY' >"$build/lint-files.txt"
import json, os, subprocess, sys
database, limits = sys.argv[1], [os.path.normpath(p) for p in sys.argv[2:]]
compiled = {os.path.normpath(os.path.relpath(e["file"])) for e in json.load(open(database))}
tracked = subprocess.run(["git", "ls-files", "*.cpp"], capture_output=True, text=True, check=True).stdout.split()
for path in tracked:
    if path in compiled and (not limits or any(path == l or path.startswith(l + "/") for l in limits)):
        print(path)
PY
  xargs -r -n 4 -P "$jobs" clang-tidy-14 -p "$build" --quiet --checks="$checks" --warnings-as-errors='*' \
    <"$build/lint-files.txt"
}

case "$what" in
  format) check_format ;;
  tidy) check_tidy "$@" ;;
  all) check_format && check_tidy "$@" ;;
  *) echo "usage: scripts/lint.sh [format | tidy [PATH...]]" >&2; exit 2 ;;
esac
echo "lint: no findings"
