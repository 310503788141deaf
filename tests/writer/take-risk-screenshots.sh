#!/usr/bin/env bash
# Takes the pictures of the wizard with a drive that erases its free space, under a private Xvfb.
#   tests/writer/take-risk-screenshots.sh BUILD_DIR [OUTPUT_DIR]
set -euo pipefail
build=${1:?build folder}
out=${2:-$(dirname "$0")/../../docs}
exec "$(dirname "$0")/../support/under-xvfb" :98 "$build/bin/writer_risk_screenshots" "$out"
