#!/usr/bin/env bash
# tamrix-record on the real data: what it writes, and that bad options,
# missing data and unwritable outputs fail clearly and leave no file behind.
set -u
run=${TAMRIX_RUN_DIR:?}
rec="$run/tamrix-record"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
check() {  # check WHAT COMMAND...: the command must succeed
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fails=$((fails + 1)); fi
}

# A short recording with a page turn: GIF, stills and music.
mkdir "$work/stills"
"$rec" --seconds 4 --fps 25 --keys "0.5:Right" --depth 16 --gif "$work/a.gif" \
  --png-every 25 --png-dir "$work/stills" --wav "$work/a.wav" 2>"$work/log"
check "short recording succeeds" test $? -eq 0
check "GIF written" test -s "$work/a.gif"
frames=$(identify "$work/a.gif" 2>/dev/null | wc -l)
check "GIF has many frames ($frames)" test "$frames" -gt 20
check "GIF is 680x496" bash -c "identify -format '%W %H\n' '$work/a.gif' | head -1 | grep -qx '680 496'"
stills=$(ls "$work/stills" | wc -l)
check "one still a second ($stills)" test "$stills" -eq 4
check "stills are PNG" bash -c "file '$work/stills/frame-000000.png' | grep -q PNG"
seconds=$(sox --i -D "$work/a.wav")
check "WAV lasts the recording ($seconds s)" awk "BEGIN { exit !($seconds > 3.99 && $seconds < 4.01) }"
peak=$(sox "$work/a.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
check "WAV is not silent ($peak)" awk "BEGIN { exit !($peak > 0.01) }"
check "no part files left" bash -c "! ls '$work' | grep -q part"

# The program's own options reach it: an unattended show turns by itself
# (page 1 rests 1 s, then turns in about 3.2 s), and a kiosk run, which
# ignores Esc, still ends.
mkdir "$work/auto" "$work/plain"
"$rec" --seconds 6 --fps 10 --auto 1 --png-every 5 --png-dir "$work/auto" 2>"$work/log"
check "unattended recording succeeds" test $? -eq 0
"$rec" --seconds 6 --fps 10 --png-every 5 --png-dir "$work/plain" 2>"$work/log"
check "unattended show rests first" cmp -s "$work/auto/frame-000005.png" "$work/plain/frame-000005.png"
check "unattended show turned the page" bash -c "! cmp -s '$work/auto/frame-000050.png' '$work/plain/frame-000050.png'"
"$rec" --seconds 1 --kiosk --gif "$work/k.gif" 2>"$work/log"
check "a kiosk recording ends" test $? -eq 0

# Errors: one clear line, status 2 for a wrong command line and 1 for
# anything else, and nothing written.
expect_error() {  # expect_error WHAT STATUS PATTERN ARGS...
  local what=$1 want=$2 pattern=$3; shift 3
  "$rec" "$@" >"$work/out" 2>&1
  local status=$?
  check "$what: status $want" test $status -eq "$want"
  check "$what: says \"$pattern\"" grep -q -- "$pattern" "$work/out"
  check "$what: in one line" test "$(grep -vc '^tamrix: ' "$work/out")" -eq 1
}
usage="; try tamrix-record --help$"
expect_error "unknown option" 2 "^tamrix-record: unknown option --frobnicate$usage" --frobnicate 1 --gif "$work/b.gif"
expect_error "bad depth" 2 "^tamrix-record: --depth 8: not 15, 16, 24 or 32$usage" --depth 8 --gif "$work/b.gif"
expect_error "bad fps" 2 "^tamrix-record: --fps 0: not a whole number of frames a second from 1 to 100$usage" --fps 0 --gif "$work/b.gif"
expect_error "bad seconds" 2 "^tamrix-record: --seconds abc: not a number of seconds from 0.02 to 86400$usage" --seconds abc --gif "$work/b.gif"
expect_error "value missing" 2 "^tamrix-record: --seconds needs a value$usage" --gif "$work/b.gif" --seconds
expect_error "bad key" 2 "unknown key" --keys "1.0:Sideways" --gif "$work/b.gif"
expect_error "bad key time" 2 "bad key" --keys "soon:Right" --gif "$work/b.gif"
expect_error "key after the end" 2 "^tamrix-record: key Right at 12 s is not before the end of the recording (10 s)$usage" --keys "12:Right" --gif "$work/b.gif"
expect_error "no output" 2 "nothing to write" --seconds 1
expect_error "stills without folder" 2 "needs --png-dir" --png-every 5 --gif "$work/b.gif"
expect_error "missing data" 1 "no data folder" --data "$work/nowhere" --gif "$work/b.gif"
mkdir "$work/empty"
expect_error "data without files" 1 "no tamrix.dat" --data "$work/empty" --gif "$work/b.gif"
expect_error "unwritable GIF" 1 "^tamrix-record: cannot write $work/no/such/dir/b.gif: No such file or directory$" --seconds 1 --gif "$work/no/such/dir/b.gif"
expect_error "unwritable WAV" 1 "cannot write .*: No such file or directory" --seconds 1 --gif "$work/b.gif" --wav "$work/no/dir/b.wav"
expect_error "unwritable stills" 1 "cannot write stills into .*/no/dir: No such file or directory$" --seconds 1 --png-dir "$work/no/dir"
expect_error "seconds in hexadecimal" 2 "^tamrix-record: --seconds 0x1: not a number of seconds" --seconds 0x1 --gif "$work/b.gif"
expect_error "program option whose value is left out" 2 "^tamrix-record: --auto needs a value" --auto --gif "$work/b.gif"
mkdir "$work/nofont"
cp "$run/logo.bmp" "$run/tamrix.txt" "$work/nofont/"
touch "$work/nofont/c64font.bmp"
expect_error "font sheet broken" 1 "c64font.bmp: empty, not a BMP picture" --seconds 1 --data "$work/nofont" --gif "$work/b.gif" --wav "$work/b.wav"
expect_error "program option with a bad value" 2 "--auto 0: SECONDS must be" --auto 0 --gif "$work/b.gif"
expect_error "program option without value" 2 "--page needs a value" --gif "$work/b.gif" --page
# Started in a folder whose path is longer than the system can name: an
# output named from there is refused, never written into the data folder.
data="$work/deepdata"
mkdir "$data" && cp "$run/tamrix.dat" "$run/trainer.mod" "$data/"
(
  cd "$work" && mkdir deep && cd deep || exit
  name=$(printf 'd%.0s' $(seq 1 200))
  for _ in $(seq 1 22); do mkdir "$name" && cd "$name" || exit; done
  "$rec" --seconds 1 --data "$data" --wav out.wav >"$work/deep.out" 2>&1
  echo $? >"$work/deep.status"
)
check "started too deep to name: status 1" test "$(cat "$work/deep.status")" -eq 1
check "started too deep to name: says so" grep -q "give it as an absolute path" "$work/deep.out"
check "started too deep to name: nothing in the data folder" bash -c "! ls '$data' | grep -q '^out'"

check "--version" bash -c "'$rec' --version | grep -q '^tamrix-record [0-9]'"
preview="$run/tamrix-preview"
check "preview --help" bash -c "'$preview' --help | grep -q '^usage: tamrix-preview OUTDIR'"
check "preview --version" bash -c "'$preview' --version | grep -q '^tamrix-preview [0-9]'"
check "preview unknown option" bash -c "'$preview' --bogus 2>&1 | grep -qx 'tamrix-preview: unknown option --bogus; try tamrix-preview --help'; test \${PIPESTATUS[0]} -eq 2"
check "nothing written on errors" bash -c "! ls '$work' | grep -q '^b\.'"

echo "$fails failed"
exit $((fails != 0))
