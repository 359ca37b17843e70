#!/bin/sh
# A FAT drive F: for the Wine case of the drives test: an image mounted
# through fusefat on DIR/mnt and linked into the Wine prefix, so that the
# Windows program meets the same driver as the Linux case. Where mounting
# is not allowed, fusefat is missing, or F: is taken, nothing is set up and
# the test says it skipped.
# usage: fat_drive.sh start|stop DIR
set -u
dir=${2:?usage: fat_drive.sh start|stop DIR}
link=${WINEPREFIX:-$HOME/.wine}/dosdevices/f:
case "$1" in
  start)
    command -v fusefat >/dev/null 2>&1 || exit 0
    command -v mkfs.vfat >/dev/null 2>&1 || exit 0
    [ -w /dev/fuse ] || exit 0
    mkdir -p "$dir/mnt" || exit 0
    if ! mountpoint -q "$dir/mnt"; then
      rm -f "$dir/fat.img"
      # 64 MiB, as the Linux case: clusters of 2 KiB, so that a small
      # archive is a file of one cluster.
      truncate -s 64M "$dir/fat.img" || exit 0
      mkfs.vfat "$dir/fat.img" >/dev/null 2>&1 || exit 0
      fusefat -o rw+ "$dir/fat.img" "$dir/mnt" </dev/null >/dev/null 2>&1 ||
        exit 0
    fi
    [ -e "$link" ] || [ -L "$link" ] || ln -s "$dir/mnt" "$link" || exit 0
    [ "$(readlink "$link")" = "$dir/mnt" ] && : > "$dir/mnt/zkrupdate-fat-drive"
    exit 0
    ;;
  stop)
    [ "$(readlink "$link" 2>/dev/null)" = "$dir/mnt" ] && rm -f "$link"
    mountpoint -q "$dir/mnt" && umount "$dir/mnt"
    rm -f "$dir/fat.img"
    exit 0
    ;;
esac
echo "usage: fat_drive.sh start|stop DIR" >&2
exit 2
