#!/usr/bin/env bash
# The weekly re-marking script: which drives it hands to fvn write, with which watermark file.
# A stand-in fvn beside it records its arguments one a line, each call after the one before.
#   remark-test.sh packaging/ferrovane-remark.in
set -uo pipefail
template=$(readlink -f "${1:?template}")
work=$(mktemp -d /tmp/fvn-remark-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
passed=0
export FVN_TEXTFILE_DIR=$work/no-node-exporter  # no metrics unless a case makes the folder

mkdir -p "$work/bin" "$work/etc"
sed "s|@FVN_CONFIG_DIR@|$work/etc|" "$template" >"$work/bin/ferrovane-remark"
cat >"$work/bin/fvn" <<'TOOL'
#!/bin/sh
printf '%s\n' "$@" >>"$FAKE_LOG"
[ "$1" = verify ] && exit "${FAKE_VERIFY_STATUS:-0}"
exit "${FAKE_STATUS:-0}"
TOOL
chmod +x "$work/bin/"*

check() {  # name, status, want status, want log
  local got
  got=$(cat "$work/log" 2>/dev/null)
  if [ "$2" = "$3" ] && [ "$got" = "$4" ]; then
    passed=$((passed + 1)); echo "ok   $1"
  else
    failures=$((failures + 1)); echo "FAIL $1: status $2 (want $3)"; echo "$got" | sed 's/^/    /'
  fi
}

printf '# drives to mark\n\nC:\n  /srv/my data   # the shared volume\nE\t\n' >"$work/etc/drives"
rm -f "$work/log"
FAKE_LOG=$work/log "$work/bin/ferrovane-remark"
check "listed drives, comments and blanks skipped, spaces inside kept" $? 0 "write
--file
$work/etc/watermark.fvn
C:
/srv/my data
E"

mkdir -p "$work/other"
printf 'D:' >"$work/other/drives"  # no line end at the end
rm -f "$work/log"
FAKE_LOG=$work/log FAKE_STATUS=1 "$work/bin/ferrovane-remark" "$work/other"
check "another folder; fvn's failure is the run's" $? 1 "write
--file
$work/other/watermark.fvn
D:"

# With node_exporter's textfile folder: the metrics after the run, the time of the mark only
# when every drive was marked; the run's status stays fvn write's.
mkdir -p "$work/textfile"
printf 'E:\n/srv/data\n' >"$work/etc/drives"
rm -f "$work/log"
FVN_TEXTFILE_DIR=$work/textfile FAKE_LOG=$work/log "$work/bin/ferrovane-remark"
status=$?
sed -i 's/^[0-9]\{10,\}$/NOW/' "$work/log"
check "metrics after a good run, with the time of the mark" $status 0 "write
--file
$work/etc/watermark.fvn
E:
/srv/data
verify
--sample
--file
$work/etc/watermark.fvn
--prometheus
$work/textfile/ferrovane.prom
--marked-at
NOW
E:
/srv/data"
rm -f "$work/log"
FVN_TEXTFILE_DIR=$work/textfile FAKE_LOG=$work/log FAKE_STATUS=1 FAKE_VERIFY_STATUS=1 "$work/bin/ferrovane-remark" 2>/dev/null
check "metrics after a failed run keep the time of the last mark" $? 1 "write
--file
$work/etc/watermark.fvn
E:
/srv/data
verify
--sample
--file
$work/etc/watermark.fvn
--prometheus
$work/textfile/ferrovane.prom
E:
/srv/data"

printf '# nothing yet\n' >"$work/etc/drives"
rm -f "$work/log"
FAKE_LOG=$work/log "$work/bin/ferrovane-remark" 2>"$work/stderr"
check "no drive listed: fails without running fvn" $? 1 ""
grep -q 'no drive is listed' "$work/stderr" || { failures=$((failures + 1)); echo "FAIL no reason given"; }

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
