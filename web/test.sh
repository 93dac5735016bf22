#!/usr/bin/env bash
# Runs the page's browser test in Debian's chromium. It tests what is built: run
# `bash web/build.sh` and build the command line (build/morvel) first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-packages" chromium nodejs
# Debian packages npm on its own; other builds of nodejs bring it along.
command -v npm >/dev/null || bash "$root/scripts/install-packages" npm
# playwright-core, the one npm package, comes from the registry at the version and checksum
# that package-lock.json records.
(cd "$root/web" && npm ci --no-audit --no-fund)
node "$root/web/test/browser_test.mjs"
