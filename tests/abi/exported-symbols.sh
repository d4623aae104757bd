#!/usr/bin/env bash
# Prints the exported surface of a shared library: the demangled names of its defined dynamic
# symbols, sorted, one a line. Addresses and symbol kinds are left out, and so are the standard
# library's template instantiations, which come and go with the compiler and its optimisations,
# and the construction vtables of classes with virtual bases, which clang exports and g++ does not.
set -euo pipefail
lib=${1:?usage: exported-symbols.sh LIBRARY.so}
nm -D --defined-only "$lib" | awk 'NF >= 3 { print $NF }' \
  | grep -Ev '^_Z(T[ISV]|GV|TH|TW|Z)?N?[rVK]*(St|Sa|Sb|Ss|Si|So|Sd|9__gnu_cxx)' \
  | grep -Ev '^_ZTC' \
  | c++filt | LC_ALL=C sort -u
