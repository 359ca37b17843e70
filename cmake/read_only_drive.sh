#!/bin/sh
# A read-only drive R: for the case of a folder the run may not write under
# Wine: a tmpfs mounted on DIR with a small archive in it, made read-only
# and linked into the Wine prefix. Where mounting is not allowed, or R: is
# taken, nothing is set up and the test says it skipped.
# usage: read_only_drive.sh start|stop DIR
set -u
dir=${2:?usage: read_only_drive.sh start|stop DIR}
link=${WINEPREFIX:-$HOME/.wine}/dosdevices/r:
case "$1" in
  start)
    mkdir -p "$dir" || exit 0
    mountpoint -q "$dir" || mount -t tmpfs -o size=64k tmpfs "$dir" \
      2>/dev/null || exit 0
    [ -e "$link" ] || [ -L "$link" ] || ln -s "$dir" "$link" || exit 0
    [ "$(readlink "$link")" = "$dir" ] || exit 0
    # A v140 archive of one empty record and one sound ID.
    w() { for word in "$@"; do
      printf "\\$(printf %03o $((word & 255)))\\$(printf %03o $((word >> 8 & 255)))"
      printf "\\$(printf %03o $((word >> 16 & 255)))\\$(printf %03o $((word >> 24 & 255)))"
    done; }
    w 320 1 24 0 0 1  2684354561 48 36 0 0 0  0 110 100 0 0 0 0 0 0 \
      > "$dir/music.zkr"
    : > "$dir/zkrupdate-read-only-drive"
    mount -o remount,ro "$dir" 2>/dev/null || rm -f "$dir/zkrupdate-read-only-drive"
    exit 0
    ;;
  stop)
    [ "$(readlink "$link" 2>/dev/null)" = "$dir" ] && rm -f "$link"
    mountpoint -q "$dir" && umount "$dir"
    exit 0
    ;;
esac
echo "usage: read_only_drive.sh start|stop DIR" >&2
exit 2
