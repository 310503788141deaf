# Sourced by the shell tests that need a volume of their own: a 16 MiB ext4 image loop-mounted
# (without discard) on $mnt inside the fresh folder $work, unmounted and removed on exit.
# Skips with status 77 when not root. Usage: test_volume NAME
test_volume() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: loop-mounting the test's own volume needs root"
    exit 77
  fi
  work=$(mktemp -d "/tmp/fvn-$1.XXXXXX")
  mnt=$work/mnt
  trap 'mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"; rm -rf "$work"' EXIT
  truncate -s 16M "$work/volume.img"
  mkfs.ext4 -q -F "$work/volume.img"
  mkdir "$mnt"
  mount -o loop,nodiscard "$work/volume.img" "$mnt"
}
