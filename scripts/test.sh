#!/usr/bin/env bash
# Configures, builds and tests one configuration, warnings as errors, on all cores.
#   scripts/test.sh          g++, RelWithDebInfo: the library, the tool, the examples and every test
#   scripts/test.sh clang    clang 14, RelWithDebInfo: builds everything (the benchmarks too) and runs
#                            the tests
#   scripts/test.sh asan     clang 14 with AddressSanitizer and UndefinedBehaviorSanitizer: every test
#   scripts/test.sh tsan     clang 14 with ThreadSanitizer: the HTTP, web service and asynchronous call
#                            tests (the code that runs on several threads), and the strings and read
#                            trees dropped on other threads than their own
#   scripts/test.sh fuzz     clang 14: the libFuzzer targets (a build of their own, since their
#                            coverage instrumentation covers the whole library), each run once over
#                            the bundled samples and its corpus
#   scripts/test.sh fuzz-asan the same targets built with AddressSanitizer and UndefinedBehaviorSanitizer
#                            (out/fuzz-asan), replayed the same way; for a search, run a target from
#                            there on a copy of its corpus, for example
#                            out/fuzz-asan/fuzz/reader_fuzz -max_len=4096 -timeout=10 -max_total_time=600 DIR
# Extra arguments go to ctest (for example -R Chaine). Build folders: out/<configuration>.
set -euo pipefail

cd "$(dirname "$0")/.."
mode=${1:-gcc}
[[ $# -gt 0 ]] && shift

jobs=${VOVOZE_JOBS:-$(nproc)}  # VOVOZE_JOBS limits the parallel jobs on a shared machine
common=(-G Ninja -DVOVOZE_WERROR=ON -DVOVOZE_BUILD_TESTS=ON -DVOVOZE_BUILD_TOOLS=ON)
case "$mode" in
  gcc)
    build=out/gcc
    config=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    ;;
  clang)
    build=out/clang
    config=(-DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DVOVOZE_BUILD_BENCH=ON)
    ;;
  fuzz)
    build=out/fuzz
    common=(-G Ninja -DVOVOZE_WERROR=ON -DVOVOZE_BUILD_TESTS=OFF -DVOVOZE_BUILD_TOOLS=OFF)
    config=(-DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DVOVOZE_BUILD_FUZZ=ON)
    ;;
  fuzz-asan)
    build=out/fuzz-asan
    common=(-G Ninja -DVOVOZE_WERROR=ON -DVOVOZE_BUILD_TESTS=OFF -DVOVOZE_BUILD_TOOLS=OFF)
    config=(-DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DVOVOZE_BUILD_FUZZ=ON "-DVOVOZE_SANITIZE=address;undefined")
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ;;
  asan)
    build=out/asan
    config=(-DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
            "-DVOVOZE_SANITIZE=address;undefined")
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ;;
  tsan)
    build=out/tsan
    common=(-G Ninja -DVOVOZE_WERROR=ON -DVOVOZE_BUILD_TESTS=ON -DVOVOZE_BUILD_TOOLS=OFF)
    config=(-DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DVOVOZE_SANITIZE=thread)
    export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
    set -- -R 'Async|Http|WebService|ResponderMethod|SoapStack|QORRecords|Chaine|BlockArena|ReadTreeStrings' "$@"
    ;;
  *)
    echo "usage: $0 [gcc|clang|asan|tsan|fuzz|fuzz-asan] [ctest arguments...]" >&2
    exit 2
    ;;
esac

echo "== configure $mode ($build)"
cmake -S . -B "$build" "${common[@]}" "${config[@]}"
echo "== build $mode"
cmake --build "$build" -j "$jobs"
echo "== test $mode"
if [[ $mode == fuzz || $mode == fuzz-asan ]]; then
  # libFuzzer runs each file given to it once and stops: a replay, not a search.
  ran=0
  for target in "$build"/fuzz/*_fuzz; do
    [[ -x $target ]] || continue
    name=$(basename "$target")
    inputs=(samples/*)
    [[ -d fuzz/corpus/$name ]] && inputs+=(fuzz/corpus/"$name"/*)
    if ! log=$("$target" -runs=0 "${inputs[@]}" 2>&1); then
      printf '%s\n' "$log"
      echo "fuzz: $name failed"
      exit 1
    fi
    echo "fuzz: $name ran ${#inputs[@]} inputs"
    ran=$((ran + 1))
  done
  echo "fuzz: $ran targets built and replayed"
  exit 0
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
