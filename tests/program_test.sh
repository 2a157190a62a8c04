#!/usr/bin/env bash
# The tamrix program started where it cannot run: a status other than 0 and
# one line on stderr saying why, never a hang.
set -u
run=${TAMRIX_RUN_DIR:?}
# In a sanitizer build: leaks of the desktop libraries are not the program's.
export LSAN_OPTIONS="suppressions=${TAMRIX_SOURCE_DIR:-.}/tests/xrun_lsan.supp"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
expect() {  # expect WHAT STATUS PATTERN ENV...
  local what=$1 want=$2 pattern=$3; shift 3
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$@" timeout 20 "$run/tamrix" >"$work/out" 2>&1)
  local status=$?
  if [ "$status" -eq "$want" ] && grep -q -- "$pattern" "$work/out" && [ "$(wc -l <"$work/out")" -ge 1 ]; then
    echo "ok: $what"
  else
    echo "FAILED: $what (status $status, want $want): $(cat "$work/out")"
    fails=$((fails + 1))
  fi
}
expect "no display" 2 "^tamrix: the display could not be started" TAMRIX_HOST=sdl
expect "headless host without a driver" 2 "^tamrix: the headless host needs a driver" TAMRIX_HOST=headless
echo "$fails failed"
exit $((fails != 0))
