#!/usr/bin/env bash
# Compares the exported surface of the built library with the reviewed list beside this script.
# After an intended change of the public interface, refresh the list with scripts/update-symbols.sh
# and review its diff.
set -euo pipefail
here=$(dirname "$0")
lib=${1:?usage: check-symbols.sh LIBRARY.so}
if diff -u "$here/symbols.txt" <("$here/exported-symbols.sh" "$lib") > /tmp/vovoze-symbols.$$.diff; then
  rm -f /tmp/vovoze-symbols.$$.diff
  echo "exported symbols match tests/abi/symbols.txt"
else
  echo "exported symbols differ from tests/abi/symbols.txt (- listed, + built):"
  cat /tmp/vovoze-symbols.$$.diff
  rm -f /tmp/vovoze-symbols.$$.diff
  echo "if the change is intended, run scripts/update-symbols.sh and commit tests/abi/symbols.txt"
  exit 1
fi
