#!/usr/bin/env bash
# Installs the Debian packages that building, testing, benchmarking and the demo need, when they
# are missing, and the node packages of the test peers. Run as root (sudo). Quick when all is there.
set -euo pipefail

cd "$(dirname "$0")/.."

packages=(
  build-essential g++ clang-14 clang lld cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev openssl curl
  libxml2-dev libxml2-utils libexpat1-dev libpugixml-dev
  libclang-rt-14-dev clang-format-14 clang-tidy-14
  python3 python3-spyne tinyproxy gsoap
  libcli11-dev help2man
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# Node.js may come from another repository that bundles npm; ask for Debian's only when absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: run as root (sudo $0) to install them" >&2
    exit 1
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all Debian packages present"
fi

# Node packages of the SOAP peers used by the tests.
if [[ -f tests/peers/package-lock.json ]]; then
  lock_sum=$(sha256sum tests/peers/package-lock.json | cut -d' ' -f1)
  stamp=tests/peers/node_modules/.vovoze-lock-sum
  if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$lock_sum" ]]; then
    echo "install-deps: npm ci in tests/peers"
    (cd tests/peers && npm ci --no-audit --no-fund --loglevel=error)
    echo "$lock_sum" > "$stamp"
  else
    echo "install-deps: tests/peers node packages present"
  fi
fi
