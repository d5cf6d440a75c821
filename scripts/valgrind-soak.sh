#!/usr/bin/env bash
# A short soak of the real service under valgrind's memcheck: the soak driver runs a few
# Open/decode-ahead/Close cycles against the service started through a wrapper that runs it
# under memcheck. Fails when memcheck reports an error or a definite or indirect leak.
# Usage: scripts/valgrind-soak.sh [--build-dir DIR] [--cycles N]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
cycles=20
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) dir=$2; shift 2 ;;
    --cycles) cycles=$2; shift 2 ;;
    *) echo "valgrind-soak.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
command -v valgrind >/dev/null || { echo "valgrind-soak.sh: valgrind is not installed" >&2; exit 2; }
bash scripts/build.sh "$dir" >/dev/null
service=$PWD/$dir/bin/VorelAvSvc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The wrapper carries the service's file name, so that the host names the pipe and the region as
# the service does (memcheck reports the service's own path as the process's executable).
cat >"$work/VorelAvSvc" <<WRAPPER
#!/bin/sh
exec valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect \
  --errors-for-leak-kinds=definite,indirect --error-exitcode=99 --num-callers=30 \
  --log-file="$work/memcheck.%p.log" "$service"
WRAPPER
chmod +x "$work/VorelAvSvc"

status=0
"$dir/bin/Soak_bench" --cycles "$cycles" --parallel 0 --service "$work/VorelAvSvc" || status=$?
for log in "$work"/memcheck.*.log; do
  [ -f "$log" ] || continue
  sed -n '/HEAP SUMMARY/,$p' "$log"
  if ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
    cat "$log" >&2
    status=1
  fi
done
[ -n "$(ls "$work"/memcheck.*.log 2>/dev/null)" ] || { echo "valgrind-soak.sh: memcheck wrote no log" >&2; status=1; }
exit $status
