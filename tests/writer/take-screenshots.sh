#!/usr/bin/env bash
# Takes the wizard's pictures for docs/ under a private Xvfb display.
#   tests/writer/take-screenshots.sh BUILD_DIR [OUTPUT_DIR]
set -euo pipefail
build=${1:?build folder}
out=${2:-$(dirname "$0")/../../docs}
exec "$(dirname "$0")/../support/under-xvfb" :99 "$build/bin/writer_screenshots" "$out"
