#!/usr/bin/env bash
# The launcher's command lines and environment, without a desktop session: stand-ins for pkexec,
# xhost and id on PATH record what the launcher runs, with which variables, and in which order.
#   launcher-test.sh --template packaging/ferrovane-launch.in   both kinds of copy, made here
#   launcher-test.sh --installed /usr/lib/ferrovane/ferrovane-launch   the installed one
set -uo pipefail
mode=${1:?--template or --installed}
source_file=$(readlink -f "${2:?launcher or template}")
work=$(mktemp -d /tmp/fvn-launcher-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
log=$work/log
failures=0
passed=0

mkdir -p "$work/tools"
cat >"$work/tools/id" <<'TOOL'
#!/bin/sh
[ "$1" = -u ] && echo "${FAKE_UID:-1000}"
TOOL
cat >"$work/tools/xhost" <<'TOOL'
#!/bin/sh
if [ $# -eq 0 ]; then
  echo "access control enabled, only authorized clients can connect"
  [ -n "${FAKE_ROOT_ALLOWED:-}" ] && echo "SI:localuser:root"
  exit 0
fi
echo "xhost $*" >>"$FAKE_LOG"
TOOL
# pkexec: FAKE_PKEXEC_ASK seconds asking for the password; then FAKE_PKEXEC_SLEEP makes it the
# program with rights (a sleep that runs on, as pkexec replaces itself with the program), or it
# ends with FAKE_PKEXEC_STATUS after printing FAKE_PKEXEC_ERROR, as pkexec does when refused.
cat >"$work/tools/pkexec" <<'TOOL'
#!/bin/sh
echo "pkexec $*" >>"$FAKE_LOG"
echo "  with DISPLAY=${DISPLAY-unset} XAUTHORITY=${XAUTHORITY-unset}" >>"$FAKE_LOG"
if [ -n "${FAKE_PKEXEC_ASK:-}" ]; then
  sleep "$FAKE_PKEXEC_ASK" &
  echo "$$ $!" >"$FAKE_LOG.pkexec"
  wait
fi
if [ -n "${FAKE_PKEXEC_SLEEP:-}" ]; then
  echo $$ >"$FAKE_LOG.pkexec"
  exec sleep "$FAKE_PKEXEC_SLEEP"
fi
if [ -n "${FAKE_PKEXEC_ERROR:-}" ]; then printf '%b\n' "$FAKE_PKEXEC_ERROR" >&2; fi
exit "${FAKE_PKEXEC_STATUS:-0}"
TOOL
chmod +x "$work/tools/"*

# A program folder: the launcher, and stand-ins for the programs that say how they were run.
make_copy() {  # folder, installed_dir written into the launcher
  mkdir -p "$1"
  sed "s|@FVN_PROGRAM_DIR@|$2|" "$source_file" >"$1/ferrovane-launch"
  for program in fvnwriter fvnscan; do
    printf '#!/bin/sh\necho "%s ran as uid $(id -u)${FERROVANE_RIGHTS_REFUSED:+, refused: $FERROVANE_RIGHTS_REFUSED}" >>"$FAKE_LOG"\n' \
      "$program" >"$1/$program"
  done
  chmod +x "$1"/*
}

# case NAME LAUNCHER PROGRAM EXPECTED_STATUS EXPECTED_LOG [VAR=VALUE...]: runs the launcher in an
# environment of only the given variables (and PATH), then compares its status and the log, and
# its standard output with WANT_STDOUT (empty unless set). PROGRAM may be "--restart NAME".
run_case() {
  local name=$1 launcher=$2 program=$3 want_status=$4 want_log=$5
  shift 5
  : >"$log"
  # shellcheck disable=SC2086  # PROGRAM is one or two words
  env -i PATH="$work/tools:/usr/bin:/bin" FAKE_LOG="$log" "$@" "$launcher" $program >"$work/stdout" 2>"$work/stderr"
  local status=$?
  local got_log
  got_log=$(cat "$log")
  if [ "$status" = "$want_status" ] && [ "$got_log" = "$want_log" ] && [ "$(cat "$work/stdout")" = "${WANT_STDOUT:-}" ]; then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failures=$((failures + 1))
    echo "FAIL $name: status $status (want $want_status)"
    echo "  log:"; sed 's/^/    /' "$log"
    echo "  want:"; printf '%s\n' "$want_log" | sed 's/^/    /'
    echo "  stdout:"; sed 's/^/    /' "$work/stdout"
    echo "  stderr:"; sed 's/^/    /' "$work/stderr"
  fi
}

installed_cases() {  # launcher of an installed folder
  local launcher=$1 dir
  dir=$(dirname "$launcher")
  run_case "installed, X11: root may use the display while the wizard runs" "$launcher" fvnwriter 0 \
"xhost +SI:localuser:root
pkexec --disable-internal-agent $dir/fvnwriter
  with DISPLAY=:5 XAUTHORITY=/home/jane/.Xauthority
xhost -SI:localuser:root" DISPLAY=:5 XAUTHORITY=/home/jane/.Xauthority

  run_case "installed, Wayland with Xwayland: the inspector draws through Xwayland" "$launcher" fvnscan 0 \
"xhost +SI:localuser:root
pkexec --disable-internal-agent $dir/fvnscan
  with DISPLAY=:0 XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth.X1
xhost -SI:localuser:root" \
    WAYLAND_DISPLAY=wayland-0 DISPLAY=:0 XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth.X1

  run_case "installed, root allowed already: the access is not ours to take back" "$launcher" fvnwriter 0 \
"pkexec --disable-internal-agent $dir/fvnwriter
  with DISPLAY=:5 XAUTHORITY=unset" DISPLAY=:5 FAKE_ROOT_ALLOWED=1

  # Where the rights cannot be had, a program that asked for the restart gets pkexec's reason
  # and status (menu_cases: the menu entry opens the program without rights).
  WANT_STDOUT="Not authorized" run_case "restart asked for, not authorized: pkexec's status and reason" \
    "$launcher" "--restart fvnwriter" 127 \
"xhost +SI:localuser:root
pkexec --disable-internal-agent $dir/fvnwriter
  with DISPLAY=:5 XAUTHORITY=unset
xhost -SI:localuser:root" DISPLAY=:5 FAKE_PKEXEC_STATUS=127 \
    FAKE_PKEXEC_ERROR="Error executing command as another user: Not authorized\n\nThis incident has been reported."

  WANT_STDOUT="Error checking for authorization example.ferrovane.fvnscan: polkit is not running" \
    run_case "restart asked for, polkit not running: its words as they are" "$launcher" "--restart fvnscan" 127 \
"xhost +SI:localuser:root
pkexec --disable-internal-agent $dir/fvnscan
  with DISPLAY=:5 XAUTHORITY=unset
xhost -SI:localuser:root" DISPLAY=:5 FAKE_PKEXEC_STATUS=127 \
    FAKE_PKEXEC_ERROR="Error checking for authorization example.ferrovane.fvnscan: polkit is not running"

  WANT_STDOUT="there is no X display (DISPLAY is not set); under Wayland, fvnscan needs Xwayland" \
    run_case "restart asked for, Wayland without Xwayland: refused before asking for a password" \
    "$launcher" "--restart fvnscan" 127 "" WAYLAND_DISPLAY=wayland-0

  run_case "no such program: usage" "$launcher" sh 2 "" DISPLAY=:5

  # Granted: the launcher ends as soon as the program runs with rights, and the access is taken
  # back when that program ends.
  : >"$log"
  local started=$SECONDS
  env -i PATH="$work/tools:/usr/bin:/bin" FAKE_LOG="$log" DISPLAY=:5 FAKE_PKEXEC_SLEEP=30 \
    "$launcher" --restart fvnwriter >/dev/null 2>&1
  local status=$?
  local program_pid
  program_pid=$(cat "$log.pkexec")
  if [ "$status" = 0 ] && (( SECONDS - started < 10 )) && kill -0 "$program_pid" 2>/dev/null &&
    [ "$(tail -n 1 "$log")" != "xhost -SI:localuser:root" ]; then
    kill "$program_pid"
    for _ in $(seq 50); do [ "$(tail -n 1 "$log")" = "xhost -SI:localuser:root" ] && break; sleep 0.1; done
  fi
  if [ "$status" = 0 ] && [ "$(tail -n 1 "$log")" = "xhost -SI:localuser:root" ]; then
    passed=$((passed + 1)); echo "ok   granted: the launcher ends while the program runs; access taken back after it"
  else
    failures=$((failures + 1)); echo "FAIL granted: status $status"; cat "$log"
    kill "$program_pid" 2>/dev/null
  fi

  # Ended by a signal while the password is asked for (the session ends): the access goes at once.
  : >"$log"
  rm -f "$log.pkexec"
  env -i PATH="$work/tools:/usr/bin:/bin" FAKE_LOG="$log" DISPLAY=:5 FAKE_PKEXEC_ASK=30 \
    "$launcher" fvnwriter >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 100); do [ -s "$log.pkexec" ] && break; sleep 0.05; done
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  # shellcheck disable=SC2046  # the stand-in and its sleep
  kill $(cat "$log.pkexec") 2>/dev/null
  if [ "$status" = 143 ] && [ "$(tail -n 1 "$log")" = "xhost -SI:localuser:root" ]; then
    passed=$((passed + 1)); echo "ok   ended by SIGTERM while asking: access taken back"
  else
    failures=$((failures + 1)); echo "FAIL ended by SIGTERM: status $status"; cat "$log"
  fi
  rm -f "$log.pkexec"
}

# From the menu where the rights cannot be had: the program opens without rights and with
# pkexec's reason. The programs beside the launcher must be stand-ins, so only for a copy made here.
menu_cases() {  # launcher of an installed folder
  local launcher=$1 dir
  dir=$(dirname "$launcher")
  run_case "installed, password dialog dismissed: opened without rights, with the reason" "$launcher" fvnwriter 0 \
"xhost +SI:localuser:root
pkexec --disable-internal-agent $dir/fvnwriter
  with DISPLAY=:5 XAUTHORITY=unset
xhost -SI:localuser:root
fvnwriter ran as uid 1000, refused: Request dismissed" DISPLAY=:5 FAKE_PKEXEC_STATUS=126 \
    FAKE_PKEXEC_ERROR="Error executing command as another user: Request dismissed"

  run_case "installed, no polkit agent: the inspector opens without rights, with the reason" "$launcher" fvnscan 0 \
"xhost +SI:localuser:root
pkexec --disable-internal-agent $dir/fvnscan
  with DISPLAY=:5 XAUTHORITY=unset
xhost -SI:localuser:root
fvnscan ran as uid 1000, refused: No authentication agent found." DISPLAY=:5 FAKE_PKEXEC_STATUS=127 \
    FAKE_PKEXEC_ERROR="Error executing command as another user: No authentication agent found."

  run_case "Wayland without Xwayland: opened without rights before asking for a password" "$launcher" fvnwriter 0 \
    "fvnwriter ran as uid 1000, refused: there is no X display (DISPLAY is not set); under Wayland, fvnwriter needs Xwayland" \
    WAYLAND_DISPLAY=wayland-0
}

# The real pkexec, as a user, with no polkit agent to ask (and here no polkit running): the
# program opens without rights and gets pkexec's own words. Needs root to become that user.
real_pkexec_case() {  # folder of a launcher copy
  local dir=$1 name="real pkexec without a polkit agent: opened without rights, with its reason"
  if [ "$(id -u)" -ne 0 ] || ! [ -x /usr/bin/pkexec ] || ! command -v setpriv >/dev/null; then
    echo "skip $name (needs root, /usr/bin/pkexec and setpriv)"
    return
  fi
  local user_log=$work/user-log
  : >"$user_log"
  chmod 755 "$work" "$dir"
  chmod 666 "$user_log"
  printf '#!/bin/sh\necho "ran as uid $(id -u), refused: $FERROVANE_RIGHTS_REFUSED" >>"%s"\n' "$user_log" >"$dir/fvnscan"
  chmod 755 "$dir/fvnscan" "$dir/ferrovane-launch"
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i PATH=/usr/bin:/bin DISPLAY=:77 "$dir/ferrovane-launch" fvnscan >/dev/null 2>"$work/stderr"
  local status=$?
  local got
  got=$(cat "$user_log")
  if [ "$status" = 0 ] && [[ $got == "ran as uid $(id -u nobody), refused: "?* ]]; then
    passed=$((passed + 1)); echo "ok   $name ($got)"
  else
    failures=$((failures + 1)); echo "FAIL $name: status $status, '$got'"; sed 's/^/    /' "$work/stderr"
  fi
}

case $mode in
  --installed)
    installed_cases "$source_file"
    # A copy of the installed launcher beside a stand-in inspector: the installed programs stay.
    mkdir -p "$work/real"
    cp "$source_file" "$work/real/ferrovane-launch"
    real_pkexec_case "$work/real"
    ;;
  --template)
    make_copy "$work/installed" "$work/installed"
    installed_cases "$work/installed/ferrovane-launch"
    menu_cases "$work/installed/ferrovane-launch"
    make_copy "$work/build/bin" /usr/lib/ferrovane
    copy=$work/build/bin/ferrovane-launch
    run_case "build copy: the display variables go through pkexec's generic action" "$copy" fvnwriter 0 \
"xhost +SI:localuser:root
pkexec --disable-internal-agent env DISPLAY=:5 XAUTHORITY=/home/jane/.Xauthority $work/build/bin/fvnwriter
  with DISPLAY=:5 XAUTHORITY=/home/jane/.Xauthority
xhost -SI:localuser:root" DISPLAY=:5 XAUTHORITY=/home/jane/.Xauthority
    run_case "build copy without XAUTHORITY: none handed over" "$copy" fvnscan 0 \
"xhost +SI:localuser:root
pkexec --disable-internal-agent env DISPLAY=:5 $work/build/bin/fvnscan
  with DISPLAY=:5 XAUTHORITY=unset
xhost -SI:localuser:root" DISPLAY=:5
    run_case "already root: the program runs directly, no password, no display grant" "$copy" fvnwriter 0 \
      "fvnwriter ran as uid 0" DISPLAY=:5 FAKE_UID=0
    # A link onto PATH still finds the programs beside the launcher.
    ln -s "$copy" "$work/tools/ferrovane-launch"
    run_case "started through a link: the programs beside the real file" "$work/tools/ferrovane-launch" fvnwriter 0 \
      "fvnwriter ran as uid 0" FAKE_UID=0
    make_copy "$work/real" /usr/lib/ferrovane
    real_pkexec_case "$work/real"
    ;;
  *) echo "launcher-test.sh: unknown mode $mode" >&2; exit 2 ;;
esac

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
