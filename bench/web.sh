#!/bin/bash
# Benchmark of korva-bridge's web page (bench/web.mjs): the latency from a heading change at the
# bridge to the pixels of a chromium window, and the bridge's CPU with four pages open beside
# its CPU with none. Builds what is missing first. Figures only; nothing passes or fails.
# Environment: KORVA_BUILD_DIR (default build/), BENCH_SECONDS, BENCH_LATENCY_SAMPLES, BENCH_RAW.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVA_BUILD_DIR:-$root/build}"
if [ ! -d "$root/tests/browser/node_modules/puppeteer-core" ] || ! command -v chromium >/dev/null; then
  bash "$root/scripts/setup.sh" >&2
fi
if [ ! -x "$build/bridge/korva-bridge" ] || [ ! -x "$build/bench/korva_bench" ] || [ ! -f "$build/run/VOR_ADF.txr" ]; then
  bash "$root/scripts/build.sh" "$build" >&2
else
  cmake --build "$build" --target korva-bridge korva_bench pictures -j"$(nproc)" >/dev/null
fi
KORVA_BUILD_DIR="$build" exec node "$root/bench/web.mjs"
