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
expect "no display" 2 "^tamrix: no display: neither DISPLAY nor WAYLAND_DISPLAY is set$" TAMRIX_HOST=sdl
expect "no display named" 2 "^tamrix: no display: .* (DISPLAY=:4093)$" TAMRIX_HOST=sdl DISPLAY=:4093
expect "headless host without a driver" 2 "^tamrix: the headless host needs a driver" TAMRIX_HOST=headless
# The command line answers without a window: no display is needed, and a bad
# option is one line naming it, ending with "try --help", status 2.
answer() {  # answer WHAT STATUS PATTERN ARGS...
  local what=$1 want=$2 pattern=$3; shift 3
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY TAMRIX_HOST="${host:-sdl}" timeout 20 "$run/tamrix" "$@" >"$work/out" 2>&1)
  local status=$?
  if [ "$status" -eq "$want" ] && grep -q -- "$pattern" "$work/out" && { [ "$want" -eq 0 ] || [ "$(wc -l <"$work/out")" -eq 1 ]; }; then
    echo "ok: $what"
  else
    echo "FAILED: $what (status $status, want $want): $(cat "$work/out")"
    fails=$((fails + 1))
  fi
}
answer "--help" 0 "^usage: tamrix \[OPTION\]" --help
answer "--help names the environment" 0 "TAMRIX_HOST" --help
answer "--help after other options" 0 "^usage: tamrix" --auto 5 --help
answer "--version" 0 "^tamrix [0-9]" --version
host=headless answer "--help on the headless host" 0 "^usage: tamrix" --help
answer "--auto 0" 2 "^tamrix: --auto 0: .*; try --help$" --auto 0
answer "--auto abc" 2 "^tamrix: --auto abc: .*; try --help$" --auto abc
answer "--auto without value" 2 "^tamrix: --auto needs a value; try --help$" --auto
answer "--page 9" 2 "^tamrix: --page 9: .*; try --help$" --page 9
answer "unknown option" 2 "^tamrix: unknown option --bogus; try --help$" --bogus
# What the user typed is shown, not acted on: an escape sequence or a line
# break in a value reaches the terminal as \xHH, on the one line.
answer "an escape sequence in a value" 2 '^tamrix: --auto 1\\x1b\[2J: .*; try --help$' --auto $'1\e[2J'
answer "a line break in a folder" 2 '^tamrix: --data a\\x0ab: no such folder' --data $'a\nb'
answer "an argument with a blank" 2 "^tamrix: unexpected argument \"two words\"" "two words"
# --new-show copies the shipped show beside the program into a folder of its
# own and names the next command; it never writes over a show.
answer "--new-show" 0 "^  cd new/show && tamrix$" --new-show new/show
for file in tamrix.txt logo.bmp c64font.bmp trainer.mod; do
  cmp -s "$run/$file" "$work/new/show/$file" || { echo "FAILED: --new-show: $file differs"; fails=$((fails + 1)); }
done
answer "--new-show over a show" 1 "^tamrix: --new-show new/show: the folder already holds a show (tamrix.txt)" \
  --new-show new/show
answer "--new-show onto a file" 1 "^tamrix: --new-show new/show/logo.bmp: not a folder" --new-show new/show/logo.bmp
answer "--new-show without a folder" 2 "^tamrix: --new-show needs a folder; try --help$" --new-show
answer "--new-show with other options" 2 "^tamrix: --new-show DIR takes no other option; try --help$" \
  --new-show other --mute
[ ! -e "$work/other" ] || { echo "FAILED: a refused --new-show made its folder"; fails=$((fails + 1)); }
echo "$fails failed"
exit $((fails != 0))
