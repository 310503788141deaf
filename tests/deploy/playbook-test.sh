#!/usr/bin/env bash
# The Ansible role and its playbooks, run against this machine (connection local) on two
# loop-mounted ext4 volumes of the test's own, with the package given as a .deb:
#   ansible-lint on the role and playbooks (offline);
#   mark.yml in check mode first (nothing installed, nothing written), then for real: the
#   package, /etc/ferrovane, the timer's link, and the raw image holding the text; a second run
#   changes only the mark, a third without marking changes nothing;
#   report.yml: the CSV and HTML report with each drive's row, the unmarked one first;
#   a drive that cannot be written fails the host with fvn's reason;
#   the weekly re-marking script writes metrics that promtool accepts.
# Its drives are its own loop volumes only. It purges the package and removes what it wrote
# (/etc/ferrovane, the timer's link, /var/cache/ferrovane) on every path. Needs root, and a
# machine without ferrovane installed; skips (status 77) otherwise.
#   tests/deploy/playbook-test.sh PACKAGE.deb [REPORT_COPY_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
deb=$(readlink -f "${1:?the .deb to install}")
copy_to=${2:-}
playbooks=$here/deploy/ansible

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing the package and loop-mounting the test's own volumes need root"
  exit 77
fi
if dpkg-query -W -f='${Status}' ferrovane 2>/dev/null | grep -q 'installed'; then
  echo "skipped: ferrovane is installed on this machine already; the test installs and purges it"
  exit 77
fi
if [ -e /etc/ferrovane ] || [ -e /var/cache/ferrovane ]; then
  echo "skipped: /etc/ferrovane or /var/cache/ferrovane exists; the test would overwrite them"
  exit 77
fi

work=$(mktemp -d /tmp/fvn-playbook-test.XXXXXX)
marked=$work/marked
blank=$work/blank
cleanup() {
  set +e
  if dpkg-query -W -f='${Status}' ferrovane 2>/dev/null | grep -q 'installed'; then
    systemctl disable ferrovane-remark.timer >/dev/null 2>&1
    dpkg -P ferrovane >/dev/null 2>&1
  fi
  rm -f /etc/systemd/system/timers.target.wants/ferrovane-remark.timer
  rm -rf /etc/ferrovane /var/cache/ferrovane
  for m in "$marked" "$blank"; do mountpoint -q "$m" 2>/dev/null && umount "$m"; done
  rm -rf "$work"
}
trap cleanup EXIT
step() { echo "== $*"; }
fail() { echo "playbook-test: $*" >&2; exit 1; }

step "ansible-lint (offline)"
(cd "$playbooks" && NO_COLOR=1 ansible-lint -c .ansible-lint mark.yml report.yml roles/ferrovane)

for volume in marked blank; do
  truncate -s 32M "$work/$volume.img"
  mkfs.ext4 -q -F "$work/$volume.img"
  mkdir "$work/$volume"
  mount -o loop,nodiscard "$work/$volume.img" "$work/$volume"
done
text="Property of Fleet Test $$, +1 555 0100"
jq -n --arg deb "$deb" --arg text "$text" --arg drive "$marked" '{ferrovane_package: $deb,
  ferrovane_watermark: $text, ferrovane_drives: [$drive], ferrovane_timer: true, ferrovane_mark_now: true}' \
  >"$work/vars.json"

export NO_COLOR=1 ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_LOCALHOST_WARNING=0
play() {  # playbook, log name, arguments...
  local book=$1 log=$2
  shift 2
  local status=0
  ansible-playbook -i localhost, -c local "$playbooks/$book" -e @"$work/vars.json" "$@" >"$work/$log" 2>&1 || status=$?
  cat "$work/$log"
  return "$status"
}
recap() { grep -E '^localhost +:' "$work/$1"; }
# The tasks that reported a change, one a line.
changed_tasks() { awk '/^TASK \[/ { task = $0 } /^changed: / { print task }' "$work/$1" | sed -E 's/^TASK \[[^:]*: ?(.*)\] \**$/\1/'; }

step "mark.yml --check: nothing installed, nothing written"
play mark.yml check.log --check || fail "mark.yml --check failed"
recap check.log | grep -q 'failed=0' || fail "mark.yml --check failed"
if dpkg-query -W ferrovane >/dev/null 2>&1 || [ -e /etc/ferrovane/watermark.fvn ]; then
  fail "mark.yml --check installed or wrote something"
fi

step "mark.yml: installs, configures, enables the timer, marks the loop volume"
play mark.yml mark1.log || fail "mark.yml failed"
[ "$(cat /etc/ferrovane/watermark.fvn)" = "$text" ] || fail "watermark.fvn does not hold the text"
grep -qxF "$marked" /etc/ferrovane/drives || fail "/etc/ferrovane/drives does not list $marked"
[ -L /etc/systemd/system/timers.target.wants/ferrovane-remark.timer ] || fail "the timer is not enabled"
hits=$(LC_ALL=C grep -a -o -F "$text" "$work/marked.img" | wc -l)
echo "the raw image holds the text $hits times"
[ "$hits" -gt 1000 ] || fail "the raw image of $marked holds the text only $hits times"

step "mark.yml again: only the mark changes"
play mark.yml mark2.log || fail "the second mark.yml failed"
changed_tasks mark2.log
[ "$(changed_tasks mark2.log)" = "Mark the drives now" ] || fail "the second run changed more than the mark"

step "mark.yml without marking, in check mode with diff: no change at all"
play mark.yml mark3.log --check --diff -e ferrovane_mark_now=false || fail "the third mark.yml failed"
recap mark3.log | grep -q 'changed=0 .*failed=0' || fail "the configuration changed on a run that should change nothing"

step "report.yml over the marked volume, a blank one, and a host that cannot be reached"
jq --arg blank "$blank" --arg dir "$work/report" '.ferrovane_drives += [$blank] | .ferrovane_report_dir = $dir' \
  "$work/vars.json" >"$work/report-vars.json"
# Nothing listens on port 9 here: the connection is refused at once.
printf 'localhost ansible_connection=local\npc-lab-02 ansible_connection=ssh ansible_host=127.0.0.1 ansible_port=9\n' \
  >"$work/inventory"
status=0
ansible-playbook -i "$work/inventory" "$playbooks/report.yml" -e @"$work/report-vars.json" >"$work/report.log" 2>&1 ||
  status=$?
cat "$work/report.log" "$work/report/ferrovane-report.csv" || true
[ "$status" -eq 4 ] || fail "report.yml ended with status $status, not 4 (a host unreachable)"
csv=$work/report/ferrovane-report.csv
[ "$(head -n 1 "$csv")" = "host,drive,mount_point,uuid,verdict,percent,risks,checked_at,reason" ] || fail "the CSV's header"
# The host that was not checked comes first, then the blank drive below the threshold.
sed -n 2p "$csv" | grep -qE '^"pc-lab-02","","","","unreachable",,"","[0-9T:-]+Z","[^"]+"$' ||
  fail "the unreachable host's row is not first"
sed -n 3p "$csv" | grep -qE "^\"localhost\",\"[A-Z]\",\"$blank\",\"[^\"]*\",\"below threshold\",[0-9.]+,\"[^\"]*\",\"[0-9T:-]+Z\"," ||
  fail "the blank drive's row is not next or not below the threshold"
row=$(sed -n 4p "$csv")
echo "$row" | grep -qE "^\"localhost\",\"[A-Z]\",\"$marked\",\"[^\"]*\",\"marked\",(9[0-9]|100)\.[0-9]{2}," ||
  fail "the marked drive's row is missing or below 90%"
[ "$(wc -l <"$csv")" -eq 4 ] || fail "the CSV has other rows"
html=$work/report/ferrovane-report.html
grep -qF "<td>$marked</td>" "$html" || fail "the HTML report has no row for $marked"
percent=$(echo "$row" | cut -d, -f6)
grep -qF "$(printf '%.1f' "$percent")%</td>" "$html" || fail "the HTML report does not show $percent%"
xmllint --html --noout "$html" 2>&1 | { ! grep -q .; } || fail "the HTML report does not parse"
if [ -n "$copy_to" ]; then mkdir -p "$copy_to" && cp "$csv" "$html" "$copy_to/"; fi

step "mark.yml on a drive that cannot be written: the host fails with fvn's reason"
mount -o remount,ro "$marked"
status=0
play mark.yml fail.log || status=$?
mount -o remount,rw "$marked"
[ "$status" -ne 0 ] || fail "mark.yml passed on a read-only drive"
grep -E "fvn write ended with status [1-9][0-9]*: .*[A-Z]: \($marked[,)].*: .+" "$work/fail.log" ||
  fail "the failure does not name the drive and fvn's reason"

step "the weekly re-marking writes metrics that promtool accepts"
mkdir "$work/textfile"
FVN_TEXTFILE_DIR=$work/textfile /usr/lib/ferrovane/ferrovane-remark
cat "$work/textfile/ferrovane.prom"
promtool check metrics <"$work/textfile/ferrovane.prom"
grep -qE "^ferrovane_watermark_coverage_ratio\{letter=\"[A-Z]\",mount_point=\"$marked\",uuid=\"[^\"]*\"\} (0\.9[0-9]*|1)$" \
  "$work/textfile/ferrovane.prom" || fail "no coverage of $marked at or above 0.9 in the metrics"
grep -qE "^ferrovane_last_marked_timestamp_seconds\{[^}]*mount_point=\"$marked\"" "$work/textfile/ferrovane.prom" ||
  fail "no time of the last mark in the metrics"

step "purge and clean up"
systemctl disable ferrovane-remark.timer
dpkg -P ferrovane >/dev/null
rm -rf /etc/ferrovane /var/cache/ferrovane
[ ! -e /etc/systemd/system/timers.target.wants/ferrovane-remark.timer ] || fail "the timer's link remains"
echo "playbook-test: all checks passed"
