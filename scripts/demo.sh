#!/usr/bin/env bash
# The main job: builds the library, the vovoze tool and the examples, then shows them at work on
# the bundled samples and against a SOAP service started on 127.0.0.1 for the demo.
set -euo pipefail

cd "$(dirname "$0")/.."
build=out/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOVOZE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
export PATH="$PWD/$build/tools:$PATH"

# Shows a title and a command line, then runs the line.
step() { printf '\n== %s\n$ %s\n' "$1" "$2"; bash -c "$2"; }

step "the tool's version" "vovoze --version"
step "format: read a document into a tree and write it back indented" \
  "vovoze format samples/orders.xml"
step "format: a Windows-1252 document written compact, as UTF-8" \
  "vovoze format --compact samples/settings-1252.xml"
step "events: the pull parser's events, the text inside each note merged into one value" \
  "vovoze events --merge 'order/note= ' --capture 'order/c:customer/@number' samples/orders.xml"
step "extract: every order as its own compact document, one a line, from standard input" \
  "vovoze extract orders/order < samples/orders.xml"
step "extract: a predicate is not part of the template syntax, exit status 2" \
  "vovoze extract 'orders/order[@id=\"A-1002\"]' samples/orders.xml || echo \"exit status \$?\""
step "a rejected document: exit status 1, the place of the error, its line and a caret" \
  "printf '<orders>\\n  <order id=\"1\">\\n</orders>\\n' | vovoze events - || echo \"exit status \$?\""

# A real SOAP stack for the calls: the spyne service of the tests on a free loopback port. It
# stops when its standard input closes (the coprocess's pipe, closed on exit) or after 120 s.
coproc SPYNE { exec /usr/bin/python3 tests/peers/soap_spyne.py --lifetime 120 2>/dev/null; }
trap 'kill "$SPYNE_PID" 2>/dev/null || true' EXIT
read -r -t 30 -u "${SPYNE[0]}" _ port
url="http://127.0.0.1:$port/"
step "call: Add(2, 40) on a spyne service at $url" \
  "vovoze call $url urn:Test Add int:2 int:40"
step "call --return: only the returned value" \
  "vovoze call --return $url urn:Test Add int:2 int:40"
step "call --async: the call runs on the library's worker thread" \
  "vovoze call --async $url urn:Test Echo 'Grüezi & bonjour'"
step "call: the service's error comes back as a SOAP fault, exit status 4" \
  "vovoze call $url urn:Test VendorError int:42 'disk full' || echo \"exit status \$?\""
step "examples/soap_call: the ten-line call of the README" \
  "$build/examples/soap_call $url urn:Test Add 2 40"
step "examples/read_tree: a document read into a tree and walked by name" \
  "$build/examples/read_tree samples/orders.xml"
echo
echo "demo finished"
