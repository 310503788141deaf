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
cat >"$work/tools/pkexec" <<'TOOL'
#!/bin/sh
echo "pkexec $*" >>"$FAKE_LOG"
echo "  with DISPLAY=${DISPLAY-unset} XAUTHORITY=${XAUTHORITY-unset}" >>"$FAKE_LOG"
if [ -n "${FAKE_PKEXEC_SLEEP:-}" ]; then
  echo $$ >"$FAKE_LOG.pkexec"
  exec sleep "$FAKE_PKEXEC_SLEEP"
fi
exit "${FAKE_PKEXEC_STATUS:-0}"
TOOL
chmod +x "$work/tools/"*

# A program folder: the launcher, and stand-ins for the programs that say how they were run.
make_copy() {  # folder, installed_dir written into the launcher
  mkdir -p "$1"
  sed "s|@FVN_PROGRAM_DIR@|$2|" "$source_file" >"$1/ferrovane-launch"
  for program in fvnwriter fvnscan; do
    printf '#!/bin/sh\necho "%s ran as uid $(id -u)" >>"$FAKE_LOG"\n' "$program" >"$1/$program"
  done
  chmod +x "$1"/*
}

# case NAME LAUNCHER PROGRAM EXPECTED_STATUS EXPECTED_LOG [VAR=VALUE...]: runs the launcher in an
# environment of only the given variables (and PATH), then compares its status and the log.
run_case() {
  local name=$1 launcher=$2 program=$3 want_status=$4 want_log=$5
  shift 5
  : >"$log"
  env -i PATH="$work/tools:/usr/bin:/bin" FAKE_LOG="$log" "$@" "$launcher" "$program" 2>"$work/stderr"
  local status=$?
  local got_log
  got_log=$(cat "$log")
  if [ "$status" = "$want_status" ] && [ "$got_log" = "$want_log" ]; then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failures=$((failures + 1))
    echo "FAIL $name: status $status (want $want_status)"
    echo "  log:"; sed 's/^/    /' "$log"
    echo "  want:"; printf '%s\n' "$want_log" | sed 's/^/    /'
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

  run_case "installed, password dialog dismissed: pkexec's status, access taken back" "$launcher" fvnwriter 126 \
"xhost +SI:localuser:root
pkexec --disable-internal-agent $dir/fvnwriter
  with DISPLAY=:5 XAUTHORITY=unset
xhost -SI:localuser:root" DISPLAY=:5 FAKE_PKEXEC_STATUS=126

  run_case "Wayland without Xwayland: refused before asking for a password" "$launcher" fvnwriter 127 "" \
    WAYLAND_DISPLAY=wayland-0
  grep -q Xwayland "$work/stderr" || { failures=$((failures + 1)); echo "FAIL no word of Xwayland"; }

  run_case "no such program: usage" "$launcher" sh 2 "" DISPLAY=:5

  # Ended by a signal while the program runs (the session ends): the access goes at once.
  : >"$log"
  env -i PATH="$work/tools:/usr/bin:/bin" FAKE_LOG="$log" DISPLAY=:5 FAKE_PKEXEC_SLEEP=30 \
    "$launcher" fvnwriter >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 100); do grep -q '^pkexec' "$log" && break; sleep 0.05; done
  kill -TERM "$pid"
  wait "$pid"
  local status=$?
  kill "$(cat "$log.pkexec")" 2>/dev/null  # the program with rights would run on; the stand-in need not
  if [ "$status" = 143 ] && [ "$(tail -n 1 "$log")" = "xhost -SI:localuser:root" ]; then
    passed=$((passed + 1)); echo "ok   ended by SIGTERM: access taken back"
  else
    failures=$((failures + 1)); echo "FAIL ended by SIGTERM: status $status"; cat "$log"
  fi
}

case $mode in
  --installed)
    installed_cases "$source_file"
    ;;
  --template)
    make_copy "$work/installed" "$work/installed"
    installed_cases "$work/installed/ferrovane-launch"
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
    ;;
  *) echo "launcher-test.sh: unknown mode $mode" >&2; exit 2 ;;
esac

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
