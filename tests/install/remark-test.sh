#!/usr/bin/env bash
# The weekly re-marking script: which drives it hands to fvn write, with which watermark file.
# A stand-in fvn beside it records its arguments one a line.
#   remark-test.sh packaging/ferrovane-remark.in
set -uo pipefail
template=$(readlink -f "${1:?template}")
work=$(mktemp -d /tmp/fvn-remark-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
passed=0

mkdir -p "$work/bin" "$work/etc"
sed "s|@FVN_CONFIG_DIR@|$work/etc|" "$template" >"$work/bin/ferrovane-remark"
cat >"$work/bin/fvn" <<'TOOL'
#!/bin/sh
printf '%s\n' "$@" >"$FAKE_LOG"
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

printf '# nothing yet\n' >"$work/etc/drives"
rm -f "$work/log"
FAKE_LOG=$work/log "$work/bin/ferrovane-remark" 2>"$work/stderr"
check "no drive listed: fails without running fvn" $? 1 ""
grep -q 'no drive is listed' "$work/stderr" || { failures=$((failures + 1)); echo "FAIL no reason given"; }

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
