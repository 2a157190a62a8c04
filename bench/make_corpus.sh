#!/usr/bin/env bash
# bench/make_corpus.sh OUT_DIR [DATA_DIR]: builds the codec benchmark corpus
# from files every Debian machine of this kind has, a few MB in all:
#   text.txt    C headers from /usr/include and the licence texts from
#               /usr/share/common-licenses, cut to 1.5 MB
#   binary.bin  the first 1.5 MB of libstdc++ (or libc) from /usr/lib
#   tamrix.txt, logo.bmp, c64font.bmp, trainer.mod
#               the program's own data files, copied from DATA_DIR (the run
#               folder) when they have been built there
# Files are taken in sorted order so every machine builds the same corpus.
set -euo pipefail
out=${1:?usage: make_corpus.sh OUT_DIR [DATA_DIR]}
data=${2:-}
mkdir -p "$out"
limit=$((1536 * 1024))

{
  find /usr/include -maxdepth 1 -name '*.h' -type f | LC_ALL=C sort | xargs cat
  find /usr/share/common-licenses -maxdepth 1 -type f | LC_ALL=C sort | xargs cat
} 2>/dev/null | head -c "$limit" >"$out/text.txt" || true  # head stops the writers early

lib=$(find /usr/lib -name 'libstdc++.so.6.*' -type f 2>/dev/null | LC_ALL=C sort | head -n 1)
[ -n "$lib" ] || lib=$(find /usr/lib /lib -name 'libc.so.6' 2>/dev/null | head -n 1)
head -c "$limit" "$lib" >"$out/binary.bin"

if [ -n "$data" ]; then
  for f in tamrix.txt logo.bmp c64font.bmp trainer.mod; do
    if [ -f "$data/$f" ]; then cp "$data/$f" "$out/$f"; fi
  done
fi
