#!/usr/bin/env bash
# Stops the peers that start.sh started in DIR.
dir="$1"
[ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null
for p in fault unreachable ftp fakeftp patchserver; do
  [ -f "$dir/$p.pid" ] && kill "$(cat "$dir/$p.pid")" 2>/dev/null
done
if mountpoint -q "$dir/small-volume" 2>/dev/null; then umount -l "$dir/small-volume"; fi
exit 0
