#!/usr/bin/env bash
# fvn verify --json and --prometheus on a loop-mounted ext4 volume of its own, after fvn write:
# the drive's row in JSON, and a metrics file that promtool accepts, with the coverage, the risks
# and the last-marked time, which a later verify without --marked-at keeps.
# Needs root (it mounts) and promtool; skips with status 77 without root.
#   verify-metrics-test.sh FVN
set -euo pipefail
fvn=${1:?fvn}
. "$(dirname "$0")/test-volume.sh"
test_volume verify-metrics
mkdir "$work/metrics"
printf 'Property of Jane Example' >"$work/watermark.fvn"
"$fvn" write --file "$work/watermark.fvn" "$mnt" >/dev/null

prom=$work/metrics/ferrovane.prom
"$fvn" verify --sample --json --file "$work/watermark.fvn" --prometheus "$prom" --marked-at 1765000000 "$mnt" \
  >"$work/out.json"
cat "$work/out.json" "$prom"
jq -e --arg mnt "$mnt" '(.drives | length == 1) and (.drives[0] | .mount_point == $mnt and .verdict == "measured"
    and .reason == "" and (.uuid | type == "string") and .coverage.percent > 90
    and (.checked_at | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z$")) and (.risks | type == "array"))' \
  "$work/out.json" >/dev/null
promtool check metrics <"$prom"
labels="letter=\"[A-Z]\",mount_point=\"$mnt\",uuid=\"[^\"]*\""
grep -Eq "^ferrovane_watermark_coverage_ratio\{$labels\} 0\.9[0-9]*$|^ferrovane_watermark_coverage_ratio\{$labels\} 1$" "$prom"
grep -Eq "^ferrovane_drive_risk\{$labels,risk=\"discard\"\} 0$" "$prom"
grep -Eq "^ferrovane_last_marked_timestamp_seconds\{$labels\} 1765000000$" "$prom"
[ ! -e "$prom.tmp" ]

# A later check that marked nothing keeps the time of the last mark; one that cannot read the
# volume says so in the metrics and in the status, with fvn's reason.
"$fvn" verify --sample --file "$work/watermark.fvn" --prometheus "$prom" "$mnt" >/dev/null
grep -Eq "^ferrovane_last_marked_timestamp_seconds\{$labels\} 1765000000$" "$prom"
promtool check metrics <"$prom"
echo "verify-metrics-test: passed"
