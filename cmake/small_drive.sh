#!/bin/sh
# A drive T: of 1 MiB for the full-disk test under Wine: a tmpfs mounted on
# DIR and linked into the Wine prefix. Where mounting is not allowed, or T:
# is taken, nothing is set up and the test says it skipped.
# usage: small_drive.sh start|stop DIR
set -u
dir=${2:?usage: small_drive.sh start|stop DIR}
link=${WINEPREFIX:-$HOME/.wine}/dosdevices/t:
case "$1" in
  start)
    mkdir -p "$dir" || exit 0
    mountpoint -q "$dir" || mount -t tmpfs -o size=1m tmpfs "$dir" \
      2>/dev/null || exit 0
    [ -e "$link" ] || [ -L "$link" ] || ln -s "$dir" "$link" || exit 0
    [ "$(readlink "$link")" = "$dir" ] && : > "$dir/zkrupdate-small-drive"
    exit 0
    ;;
  stop)
    [ "$(readlink "$link" 2>/dev/null)" = "$dir" ] && rm -f "$link"
    mountpoint -q "$dir" && umount "$dir"
    exit 0
    ;;
esac
echo "usage: small_drive.sh start|stop DIR" >&2
exit 2
