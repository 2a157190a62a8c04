#!/usr/bin/env bash
# tamrix-pack on Windows (under Wine) makes the archive the Linux tamrix-pack
# makes from the same files, byte for byte, on one thread and on several;
# the Windows one reads the Linux one's archive back whole. Run by the
# Windows tree's ctest (TAMRIX_WINDOWS_RUN: tamrix-pack.exe; TAMRIX_RUN_DIR:
# the Linux run folder with tamrix-pack and the shipped data).
set -euo pipefail
: "${TAMRIX_SOURCE_DIR:?}" "${TAMRIX_RUN_DIR:?}" "${TAMRIX_WINDOWS_RUN:?}"
work=$(mktemp -d "${TMPDIR:-/tmp}/wine_pack_test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$TAMRIX_RUN_DIR"/tamrix.txt "$TAMRIX_RUN_DIR"/logo.bmp "$TAMRIX_RUN_DIR"/c64font.bmp "$TAMRIX_RUN_DIR"/trainer.mod .
cp "$TAMRIX_WINDOWS_RUN"/tamrix-pack.exe .
# Text that compresses, bytes that do not, and an empty file.
for i in $(seq 1 3000); do echo "line $i of a long page text"; done >long.txt
head -c 200000 /dev/urandom >noise.bin
: >empty.txt
files=(tamrix.txt logo.bmp c64font.bmp trainer.mod long.txt noise.bin empty.txt)
fail=0
for jobs in 1 4; do
  "$TAMRIX_RUN_DIR"/tamrix-pack create -j "$jobs" linux.dat "${files[@]}"
  "$TAMRIX_SOURCE_DIR"/scripts/wine-run tamrix-pack.exe create -j "$jobs" windows.dat "${files[@]}"
  if ! cmp linux.dat windows.dat; then
    echo "wine_pack_test: -j $jobs: the archives differ" >&2
    fail=1
  fi
done
"$TAMRIX_SOURCE_DIR"/scripts/wine-run tamrix-pack.exe test linux.dat || fail=1
mkdir out
"$TAMRIX_SOURCE_DIR"/scripts/wine-run tamrix-pack.exe extract linux.dat -C out
for f in "${files[@]}"; do cmp "$f" "out/$f" || fail=1; done
exit $fail
