#!/usr/bin/env bash
# Builds the web page (build/web/: the page, its script, korax.wasm and korax.data with the
# diskette and the shipped scenarios) and serves it on this machine, printing the address.
# The diskette's files come from the native korax-mkdisk of the default build, built first.
#   ./scripts/web.sh [--build-only] [PORT]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
korax_install_packages
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # the optimiser's acorn (node-acorn)
build_only=0
if [ "${1:-}" = "--build-only" ]; then build_only=1; shift; fi
port=${1:-8080}
[ -f build/default/build.ninja ] || cmake --preset default >/dev/null
cmake --build build/default -j"$(nproc)" --target korax-mkdisk
[ -f build/web/build.ninja ] || cmake --preset web >/dev/null
cmake --build build/web -j"$(nproc)"
[ "$build_only" = 1 ] && exit 0
echo "The page: http://127.0.0.1:$port/  (Ctrl+C stops the server)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build/web
