#!/usr/bin/env bash
# Takes the README's desktop pictures under a private Xvfb display with the IceWM window manager:
# the menu entries as an application menu shows them (rofi reads the installed desktop entries and
# their icons), the wizard in its window frame with its icon, and the welcome page of a wizard
# started by a user without rights. Installs the package for the pictures and purges it again, so
# it needs root and a machine without ferrovane installed. rofi and IceWM are for pictures only.
#   packaging/take-screenshots.sh PACKAGE.deb [OUTPUT_DIR]
set -euo pipefail
deb=$(readlink -f "${1:?the .deb}")
out=$(readlink -f "${2:-$(dirname "$0")/../docs}")
if dpkg-query -W -f='${Status}' ferrovane 2>/dev/null | grep -q installed; then
  echo "take-screenshots: ferrovane is installed already; purge it first" >&2
  exit 1
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends rofi icewm x11-utils >/dev/null

work=$(mktemp -d /tmp/fvn-screenshots.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  dpkg -P ferrovane >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
dpkg -i "$deb" >/dev/null

export DISPLAY=:98
Xvfb "$DISPLAY" -screen 0 820x560x24 -ac -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S /tmp/.X11-unix/X98 ] && break; sleep 0.1; done
export HOME=$work/root XDG_CONFIG_HOME=$work/root/config XDG_STATE_HOME=$work/root/state
mkdir -p "$HOME"
# The menu first: rofi wants the keyboard, which a window manager would hold.
rofi -show drun -show-icons -filter Ferrovane \
  -theme-str 'window { width: 440px; } listview { lines: 2; } element-icon { size: 2.2em; }' >/dev/null 2>&1 &
pids+=($!)
sleep 3
import -window root -trim +repage "$out/desktop-menu.png"
kill "${pids[-1]}"

icewm >/dev/null 2>&1 &
pids+=($!)
sleep 2

# Waits for a top-level window with this title, then lets it paint.
wait_window() {
  for _ in $(seq 100); do xwininfo -name "$1" >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 1.5
}


/usr/bin/fvnwriter >/dev/null 2>&1 &
pids+=($!)
wait_window "Quillmore Ferrovane"
import -window root "$out/desktop-window.png"
kill "${pids[-1]}"
sleep 1

# A desktop user: the welcome page tells that marking needs administrator rights.
mkdir -p "$work/user"
chown nobody: "$work/user"
setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env HOME="$work/user" XDG_CONFIG_HOME="$work/user/config" XDG_STATE_HOME="$work/user/state" \
  /usr/bin/fvnwriter >/dev/null 2>&1 &
pids+=($!)
wait_window "Quillmore Ferrovane"
import -window "$(xwininfo -name 'Quillmore Ferrovane' | awk '/Window id:/ { print $4 }')" "$out/writer-page0-no-rights.png"
kill "${pids[-1]}"
echo "take-screenshots: desktop-menu.png, desktop-window.png, writer-page0-no-rights.png in $out"
