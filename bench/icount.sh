#!/bin/sh
# Instructions per refined frame on AArch64, counted under qemu-aarch64, next
# to a plain copy of the bytes the frame reads and writes. Builds nothing:
# give it the cross-built frame driver (default build-aarch64/bench/frame_icount).
#
#   bench/icount.sh [FRAME_ICOUNT]
#
# Runs the driver for 2 and 12 frames and for --memcpy 2 and 12 and prints
# (count(12) - count(2)) / 10 of each, their ratio, and the hottest functions
# of the 12-frame run. AARCH64_ICOUNT names the counting tool (default
# ../shared/tools/aarch64-icount beside the repository), ICOUNT_TOP how many
# functions to list (default 15).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
prog=${1:-$root/build-aarch64/bench/frame_icount}
icount=${AARCH64_ICOUNT:-$root/../shared/tools/aarch64-icount}
top=${ICOUNT_TOP:-15}
[ -x "$prog" ] || { echo "icount.sh: no frame driver at $prog (cross-build the frame_icount target)" >&2; exit 2; }
[ -x "$icount" ] || { echo "icount.sh: no counting tool at $icount (set AARCH64_ICOUNT)" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# count NAME [--top K] ARGS...: runs the driver under the tool, keeps the
# driver's output in $tmp/NAME.out and the tool's report in $tmp/NAME.err.
count() {
  name=$1
  shift
  opts=""
  if [ "$1" = --top ]; then opts="--top $2"; shift 2; fi
  # shellcheck disable=SC2086
  "$icount" $opts "$prog" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" ||
    { cat "$tmp/$name.err" >&2; echo "icount.sh: $prog $* failed" >&2; exit 1; }
  n=$(sed -n 's/^instructions: //p' "$tmp/$name.err" | tail -n 1)
  case "$n" in
    '' | *[!0-9]*) echo "icount.sh: no count for $prog $*" >&2; exit 1 ;;
  esac
  echo "$n" >"$tmp/$name.n"
}

# Every function's count from both frame runs, so that the per-frame list
# below is the difference of the two with set-up cancelled.
all=1000000
count f2 --top "$all" 2
count f12 --top "$all" 12
count m2 --memcpy 2
count m12 --memcpy 12

f2=$(cat "$tmp/f2.n") f12=$(cat "$tmp/f12.n") m2=$(cat "$tmp/m2.n") m12=$(cat "$tmp/m12.n")
sed -n 's/^frames: 12 refined, //p' "$tmp/f12.out"
awk -v f2="$f2" -v f12="$f12" -v m2="$m2" -v m12="$m12" 'BEGIN {
  f = (f12 - f2) / 10; m = (m12 - m2) / 10
  printf "frame:  %d (2 frames) %d (12 frames)  %.0f instructions per frame\n", f2, f12, f
  printf "memcpy: %d (2 copies) %d (12 copies)  %.0f instructions per copy\n", m2, m12, m
  printf "ratio:  %.1fx\n", f / m
}'

# The tool names a program address by the nearest symbol below it: code in
# the PLT comes out as _init, code in shared libraries (libc's memcpy and
# memset, libm, the platform library) as data_start, the last symbol.
functions() {
  sed -n '/^instructions: /,$p' "$1" | sed 1d |
    sed -e 's/  _init$/  (PLT stubs)/' -e 's/  data_start$/  (shared libraries: libc, libm, libstdc++, platform)/'
}
echo "hottest functions of the 12-frame run, set-up included (share of all its instructions):"
functions "$tmp/f12.err" | head -n "$top"
echo "hottest functions per frame, (12 frames - 2 frames) / 10 (share of a frame's instructions):"
functions "$tmp/f2.err" >"$tmp/f2.fn"
functions "$tmp/f12.err" >"$tmp/f12.fn"
awk -v f="$(( (f12 - f2) / 10 ))" '
  { name = $0; sub(/^ *[0-9.]+% +[0-9]+  /, "", name) }
  FNR == NR { base[name] = $2; next }
  { d = ($2 - base[name]) / 10; if (d > 0) printf "%6.1f%%  %10.0f  %s\n", 100.0 * d / f, d, name }
' "$tmp/f2.fn" "$tmp/f12.fn" | sort -k2,2nr | head -n "$top"
