#!/usr/bin/env bash
# Stops the peers that start.sh started in DIR.
dir="$1"
[ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null
for p in fault unreachable ftp fakeftp; do
  [ -f "$dir/$p.pid" ] && kill "$(cat "$dir/$p.pid")" 2>/dev/null
done
exit 0
