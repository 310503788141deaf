#!/usr/bin/env bash
# fvn write --json on a loop-mounted ext4 volume of its own: standard output is one JSON object
# with the drive's verdict and what was written, the lines for people go to standard error.
# Needs root (it mounts); skips with status 77 otherwise.
#   write-json-test.sh FVN
set -euo pipefail
fvn=${1:?fvn}
. "$(dirname "$0")/test-volume.sh"
test_volume write-json

"$fvn" write --json --text "Property of Jane Example" "$mnt" >"$work/out.json" 2>"$work/err.txt"
cat "$work/out.json"
jq -e --arg mnt "$mnt" '
  (.stopped == false) and (.drives | length == 1) and (.drives[0] | .mount_point == $mnt
    and .verdict == "marked" and .bytes_written > 0 and .free_bytes >= .bytes_written
    and (.device | startswith("/dev/loop")) and (.risks | type == "array") and .coverage.percent >= 90)' "$work/out.json" >/dev/null
grep -q "marked" "$work/err.txt"
[ -z "$(find "$mnt" -maxdepth 1 -name '*.FVNTMP')" ]

# A drive that cannot be written: the verdict says so, and the status is the run's.
mount -o remount,ro "$mnt"
status=0
"$fvn" write --json --text "Property of Jane Example" "$mnt" >"$work/out.json" 2>"$work/err.txt" || status=$?
cat "$work/out.json" "$work/err.txt"
[ "$status" -ne 0 ]
echo "write-json-test: passed"
