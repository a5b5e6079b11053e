#!/bin/bash
# korva-bridge's web page in Debian's chromium, driven by tests/browser/page_check.mjs
# (puppeteer-core from tests/browser, installed by scripts/setup.sh).
set -uo pipefail
: "${KORVA_BUILD_DIR:?}"
source_dir="${KORVA_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}"
if [ ! -d "$source_dir/tests/browser/node_modules/puppeteer-core" ] || ! command -v chromium >/dev/null; then
  echo "FAIL: chromium or the browser checks' packages are missing: run scripts/setup.sh"
  exit 1
fi
exec node "$source_dir/tests/browser/page_check.mjs"
