#!/usr/bin/env bash
# Runs the arithmetic printout of the native build and of the WebAssembly
# build (under Node) and compares them line by line.
# Usage: sameness_check.sh NATIVE_PROGRAM WASM_JS
set -euo pipefail
native=$1
wasm=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$native" >"$dir/native.txt"
# Node 18 and later: Emscripten 3.1.6's output needs the fetch API off.
node --no-experimental-fetch "$wasm" >"$dir/wasm.txt"

for build in native wasm; do
  if ! grep -q '^largest run' "$dir/$build.txt"; then
    echo "The $build printout ends early:" >&2
    tail -5 "$dir/$build.txt" >&2
    exit 1
  fi
done
if ! diff "$dir/native.txt" "$dir/wasm.txt" >"$dir/diff.txt"; then
  echo "The WebAssembly build differs from the native build (< native, > wasm):" >&2
  head -80 "$dir/diff.txt" >&2
  exit 1
fi
echo "Native and WebAssembly builds agree on all $(wc -l <"$dir/native.txt") lines."
