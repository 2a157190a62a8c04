#!/usr/bin/env bash
# The release files as a user gets them: scripts/package's Debian package
# passes lintian, installs for real, runs from a folder without data (the
# programs, the man page, the desktop entry, the user unit, --new-show), and
# leaves nothing behind when removed; an unpacked tree finds its own data;
# the web zip holds build/web as it is. Needs root (dpkg -i), as CI has.
# Run after scripts/build release and scripts/build-web.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
root=${TAMRIX_BUILD_ROOT:-build}
case "$root" in /*) ;; *) root="$top/$root" ;; esac

if [ "$(id -u)" -ne 0 ]; then
  echo "package test: needs root to install the package; skipped" >&2
  exit 0
fi
if dpkg-query -W -f='${Status}' tamrix 2>/dev/null | grep -q 'ok installed'; then
  echo "package test: a tamrix package is installed already; remove it first (dpkg -r tamrix)" >&2
  exit 1
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

TAMRIX_PACKAGE_SKIP_BUILD=1 scripts/package || { echo "FAIL: scripts/package" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root"/release/CMakeCache.txt)
dist="$root"/dist
deb="$dist/tamrix_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "FAIL: no $deb" >&2; exit 1; }

scratch="$root"/package-test
rm -rf "$scratch"
mkdir -p "$scratch"/empty
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; fi
  if dpkg-query -W -f='${Status}' tamrix 2>/dev/null | grep -q 'ok installed'; then dpkg -r tamrix >/dev/null; fi
}
trap cleanup EXIT

(cd "$dist" && sha256sum --quiet -c SHA256SUMS) && pass "SHA256SUMS" || fail "SHA256SUMS does not match the files"

# Every warning lintian might give is either fixed or overridden with its
# reason in the package, so a new one fails here.
if lintian --fail-on error,warning --info "$deb" >"$scratch"/lintian.log 2>&1; then
  pass "lintian"
else
  cat "$scratch"/lintian.log >&2
  fail "lintian"
fi

# An unpacked tree finds the data beside its programs, and says where it
# looked when there is none.
dpkg-deb -x "$deb" "$scratch"/tree
(cd "$scratch"/empty && "$scratch"/tree/usr/bin/tamrix-record --seconds 1 --gif "$scratch"/tree.gif) &&
  [ -s "$scratch"/tree.gif ] && pass "unpacked tree: tamrix-record finds tree/usr/share/tamrix" ||
  fail "unpacked tree: tamrix-record"

# The files the package brings, and which of them were there before it.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^\.\?$' >"$scratch"/contents
: >"$scratch"/existed
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "$path" >>"$scratch"/existed; fi
done <"$scratch"/contents

if ! dpkg -i "$deb" >"$scratch"/dpkg.log 2>&1; then
  cat "$scratch"/dpkg.log >&2
  echo "FAIL: dpkg -i $deb" >&2
  exit 1
fi
pass "dpkg -i"
dpkg -L tamrix | grep -vx '/\.' | sort >"$scratch"/listed

cd "$scratch"/empty
for program in tamrix tamrix-record tamrix-lint tamrix-pack tamrix-preview tamrix-assetgen; do
  got=$("$program" --version 2>&1)
  [ "$got" = "$program $version" ] || fail "$program --version says \"$got\", not \"$program $version\""
done
pass "--version of the six programs"

mkdir -p "$scratch"/first
tamrix-record --seconds 2 --gif "$scratch"/installed.gif --png-every 1000 --png-dir "$scratch"/first \
  && [ "$(head -c 6 "$scratch"/installed.gif)" = "GIF89a" ] && pass "tamrix-record of the installed data" ||
  fail "tamrix-record of the installed data"
mv "$scratch"/first/frame-000000.png "$scratch"/installed.png 2>/dev/null
tamrix-lint /usr/share/tamrix/tamrix.txt && pass "tamrix-lint of the installed text" || fail "tamrix-lint"
for program in tamrix tamrix-record tamrix-lint tamrix-pack tamrix-preview tamrix-assetgen; do
  [ "$(man -w "$program" 2>/dev/null)" = "/usr/share/man/man1/$program.1.gz" ] || fail "man -w $program"
done
man -P cat tamrix 2>/dev/null | grep -q -- "--new-show" && pass "man pages" || fail "man tamrix lacks --new-show"
desktop-file-validate /usr/share/applications/tamrix.desktop && pass "desktop-file-validate" ||
  fail "desktop-file-validate"
for size in 16 24 32 48 64 128 256; do
  icon=/usr/share/icons/hicolor/${size}x$size/apps/tamrix.png
  [ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x$size" ] || fail "$icon is not ${size}x$size"
done
unit=/usr/lib/systemd/user/tamrix.service
# A user manager's checks need a runtime folder; root in CI has none.
mkdir -m 700 "$scratch"/runtime
if XDG_RUNTIME_DIR="$scratch"/runtime systemd-analyze --user verify "$unit" >"$scratch"/verify.log 2>&1 &&
  ! grep -q . "$scratch"/verify.log; then
  pass "systemd-analyze verify"
else
  cat "$scratch"/verify.log >&2
  fail "systemd-analyze verify $unit"
fi

# --new-show: the shipped files as they are, never over a show, and a show
# that runs.
if out=$(tamrix --new-show "$scratch/my show" 2>&1) && echo "$out" | grep -qF "cd '$scratch/my show' && tamrix"; then
  pass "--new-show makes a show and names the next command"
else
  fail "--new-show: $out"
fi
for file in tamrix.txt logo.bmp c64font.bmp trainer.mod; do
  cmp -s "/usr/share/tamrix/$file" "$scratch/my show/$file" || fail "--new-show: $file differs from the shipped one"
done
[ "$(ls "$scratch/my show" | wc -l)" = 4 ] || fail "--new-show: not the four files: $(ls "$scratch/my show")"
mkdir -p "$scratch"/stills
(cd "$scratch/my show" && tamrix-record --data . --seconds 1 --png-every 1000 --png-dir "$scratch"/stills) &&
  cmp -s "$scratch"/stills/frame-000000.png "$scratch"/installed.png && pass "the new show runs" ||
  fail "tamrix-record in the new show"
echo "our text" >>"$scratch/my show/tamrix.txt"
before=$(cat "$scratch/my show"/* | md5sum)
tamrix --new-show "$scratch/my show" 2>"$scratch"/refused.log
refused=$?
[ $refused = 1 ] && grep -q "already holds a show" "$scratch"/refused.log &&
  [ "$(cat "$scratch/my show"/* | md5sum)" = "$before" ] && pass "--new-show refuses a show" ||
  fail "--new-show over a show: status $refused, $(cat "$scratch"/refused.log)"

# The program itself on a display: the installed show from a folder without
# data, the working folder's show before it.
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$scratch"/display >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do
    display=$(cat "$scratch"/display)
    [ -n "$display" ] && break
    sleep 0.2
  done
  if [ -n "${display:-}" ]; then
    export DISPLAY=:$display
    # The show in the working folder wins over the installed one: its logo,
    # cut short, is told at start-up.
    cp -r "$scratch/my show" "$scratch"/cut
    head -c 20000 "/usr/share/tamrix/logo.bmp" >"$scratch"/cut/logo.bmp
    for folder in "$scratch"/empty "$scratch"/cut; do
      (cd "$folder" && exec tamrix --mute) 2>"$scratch"/run.log &
      program=$!
      sleep 3
      kill -TERM $program
      wait $program
      status=$?
      [ $status = 0 ] && pass "tamrix in $(basename "$folder"): runs, SIGTERM ends it with 0" ||
        fail "tamrix in $folder: status $status: $(cat "$scratch"/run.log)"
    done
    grep -q "^tamrix: logo.bmp: cut short" "$scratch"/run.log && pass "the working folder's show comes first" ||
      fail "tamrix in a show folder did not read its logo: $(cat "$scratch"/run.log)"
    # Without installed data: one line naming each place looked in.
    mkdir -p "$scratch"/bare/bin
    cp /usr/bin/tamrix "$scratch"/bare/bin/
    (cd "$scratch"/empty && "$scratch"/bare/bin/tamrix) 2>"$scratch"/bare.log
    status=$?
    grep -qF "neither c64font.bmp nor tamrix.dat is in $scratch/empty, nor in $scratch/bare/share/tamrix;" \
      "$scratch"/bare.log && [ $status = 3 ] && pass "no data: the line names both places" ||
      fail "no data: status $status: $(cat "$scratch"/bare.log)"
  else
    fail "Xvfb did not start"
  fi
fi
cd "$top"

dpkg -r tamrix >/dev/null 2>&1 && pass "dpkg -r" || fail "dpkg -r tamrix"
left=0
while read -r path; do
  grep -qxF "$path" "$scratch"/existed && continue
  if [ -e "$path" ] || [ -L "$path" ]; then
    echo "left after dpkg -r: $path" >&2
    left=1
  fi
done < <(sort -u "$scratch"/contents "$scratch"/listed)
[ $left = 0 ] && pass "nothing of the package left" || fail "files left after dpkg -r"

# The web zip: build/web byte for byte under one folder.
mkdir -p "$scratch"/web
unzip -q "$dist/tamrix-$version-web.zip" -d "$scratch"/web
diff -r "$root"/web "$scratch/web/tamrix-$version-web" >&2 && pass "the web zip holds build/web" ||
  fail "the web zip differs from build/web"
# And served as a web server would, it shows the headless host's frames: the
# browser tests' own comparison, run on a build root whose web folder is the
# unpacked zip.
if command -v node >/dev/null && [ -d web/node_modules/puppeteer-core ]; then
  mkdir -p "$scratch"/served
  ln -s "$scratch/web/tamrix-$version-web" "$scratch"/served/web
  ln -s "$root"/release "$scratch"/served/release
  if TAMRIX_BUILD_ROOT="$scratch"/served node --test --test-name-pattern="shipped data at depth 15" \
    web/tests/browser.test.mjs >"$scratch"/served.log 2>&1 && grep -q '^# pass 1$' "$scratch"/served.log; then
    pass "the unpacked web zip shows the same frames"
  else
    cat "$scratch"/served.log >&2
    fail "the unpacked web zip in the browser"
  fi
fi

rm -rf "$scratch"
[ $failures = 0 ] || { echo "package test: $failures failures" >&2; exit 1; }
echo "package test: passed"
