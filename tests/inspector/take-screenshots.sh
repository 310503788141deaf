#!/usr/bin/env bash
# Takes the inspector's pictures for docs/ under a private Xvfb display.
#   tests/inspector/take-screenshots.sh BUILD_DIR [OUTPUT_DIR]
set -euo pipefail
build=${1:?build folder}
out=${2:-$(dirname "$0")/../../docs}
exec "$(dirname "$0")/../support/under-xvfb" :98 "$build/bin/inspector_screenshots" "$out"
