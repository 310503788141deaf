#!/usr/bin/env bash
# bash completion of fvn: commands, options, and drives as `fvn drives` lists them (a stand-in
# fvn prints a table with a mount point that holds a space and a name in UTF-8).
#   completion-test.sh packaging/completion/fvn
set -uo pipefail
completion=$(readlink -f "${1:?completion file}")
work=$(mktemp -d /tmp/fvn-completion-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat >"$work/bin/fvn" <<'TOOL'
#!/bin/sh
[ "$1" = drives ] || exit 2
cat <<'TABLE'
Drive  Name                      Type            Total Size  Free Space  File System  UUID                                  Mount Point
C:     vda1 (C:) on /            Local Disk         61.00 GB    40.00 GB  EXT4         0f6e4c1e-7d0b-4f7e-9d3a-2a5c0e3d9b11  /
E:     Fotos Ä (E:) on /mnt/usb  Removable Disk      7.50 GB     1.20 GB                                                      /media/jane/My Stick
TABLE
TOOL
chmod +x "$work/bin/fvn"

export PATH="$work/bin:$PATH"
mkdir "$work/empty" && cd "$work/empty" || exit 1  # no files for the volume's file completion
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$completion"

failures=0
passed=0
# complete WANT WORDS...: completes the last word of the line and compares the offers.
complete_line() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _fvn fvn "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1)); echo "ok   '$*' -> $got"
  else
    failures=$((failures + 1)); echo "FAIL '$*' -> '$got' (want '$want')"
  fi
}

complete_line "cleanup drives search unmark verify write" fvn ""
complete_line "--help --version" fvn --
complete_line "--file --force --help --json --keep-mark --text --verify --write-size" fvn write --text x --
complete_line "/ /media/jane/My\\ Stick C: E:" fvn write --text x ""
complete_line "/media/jane/My\\ Stick" fvn write --file f.fvn /m
complete_line "C:" fvn write --text x C
complete_line "" fvn write --text x E:  # complete already: nothing added, no quotes
complete_line "--json" fvn drives --j
complete_line "--help --json --long" fvn drives -
complete_line "/ /media/jane/My\\ Stick C: E:" fvn verify --file f.fvn ""
complete_line "/ /media/jane/My\\ Stick C: E:" fvn verify --text x E: ""
complete_line "--file --help --json --marked-at --prometheus --sample --text" fvn verify --text x E: --
complete_line "" fvn verify --marked-at ""
complete_line "C:" fvn unmark C
complete_line "UUID=0f6e4c1e-7d0b-4f7e-9d3a-2a5c0e3d9b11" fvn unmark u
complete_line "0f6e4c1e-7d0b-4f7e-9d3a-2a5c0e3d9b11" fvn verify --text x UUID=0F
complete_line "" fvn write --keep-mark ""
complete_line "--help --yes" fvn cleanup -
complete_line "" fvn write --text ""
complete_line "/ /media/jane/My\\ Stick C: E:" fvn search --from 9 "Jane Example" ""

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
