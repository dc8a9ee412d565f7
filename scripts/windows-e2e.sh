#!/usr/bin/env bash
# tessaly-cli.exe under Wine against the simulator, row by row beside the
# Linux tessaly-cli: standard output, exit status and the files written must be
# the same bytes.
#
#   windows-e2e.sh TARGET WINDOWS_BUILD WINE_PREFIX LINUX_CLI
#
# The simulator must be running, with TESSALY_TEST_CONNECT_TO and
# TESSALY_TEST_CA_BUNDLE naming it (scripts/windows.sh starts it).
set -euo pipefail
export TESSALY_CONNECT_TO=$TESSALY_TEST_CONNECT_TO TESSALY_CA_BUNDLE=$TESSALY_TEST_CA_BUNDLE
target=$1 build=$2 prefix=$3 linux_cli=$4
here=$(cd "$(dirname "$0")" && pwd)
exe=$build/app/tessaly-cli.exe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name|arguments (the address last; OUT stands for the row's output folder)
rows=(
  "sample, default options|-q https://wenku.baidu.com/view/4f7d2c9a1b3e5d6f8a0c2e4b.html"
  "kept blank lines, trimmed, 3 threads|-q --keep-blank-lines --trim -t 3 https://wenku.baidu.com/view/gen30.html"
  "batch pages over http|-q -t 20 https://wenku.baidu.com/view/gen120.html"
  "gbk output|-q --encoding gbk https://wenku.baidu.com/view/gen5.html"
  "pictures saved|-q --images --no-open -o OUT https://wenku.baidu.com/view/gen12.html"
  "pictures as one PDF|-q --pdf --no-open -o OUT https://wenku.baidu.com/view/gen12.html"
  "the result as json|-q -j https://wenku.baidu.com/view/gen7.html"
  "a text document, 8 threads|-q -j --no-open -t 8 -o OUT https://wenku.baidu.com/view/txtsample.html"
  "a document that is not there|-q https://wenku.baidu.com/view/nosuchdocument.html"
  "no address at all|-q"
)

failures=0
for row in "${rows[@]}"; do
  name=${row%%|*}
  read -r -a args <<<"${row#*|}"
  for side in linux windows; do
    out=$work/$side
    rm -rf "$out"
    mkdir -p "$out/files"
    side_args=()
    for a in "${args[@]}"; do
      if [ "$a" = OUT ]; then
        if [ "$side" = windows ]; then
          a=$(WINEPREFIX=$prefix winepath -w "$out/files" 2>/dev/null)
        else
          a=$out/files
        fi
      fi
      side_args+=("$a")
    done
    status=0
    if [ "$side" = linux ]; then
      "$linux_cli" "${side_args[@]}" >"$out/stdout" 2>"$out/stderr" || status=$?
    else
      "$here/wine-run.sh" "$target" "$prefix" "$exe" "${side_args[@]}" >"$out/stdout" \
        2>"$out/stderr" || status=$?
    fi
    echo "$status" >"$out/status"
    (cd "$out/files" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum) >"$out/files.sums"
  done
  # The paths in the json differ by system; the rest must not.
  for side in linux windows; do
    sed -E 's/"(imageFolder|savedFile|pdfFile)":"[^"]*"/"\1":_/g' "$work/$side/stdout" >"$work/$side/stdout.cmp"
  done
  same=1
  for f in stdout.cmp status files.sums; do
    cmp -s "$work/linux/$f" "$work/windows/$f" || same=0
  done
  # A row that succeeds must have printed something, or it compared nothing.
  if [ "$(cat "$work/linux/status")" = 0 ] && [ ! -s "$work/linux/stdout" ]; then same=0; fi
  if [ "$same" -eq 1 ]; then
    printf 'e2e %s: %-40s status %s, %s bytes, %s files: same\n' "$target" "$name" \
      "$(cat "$work/linux/status")" "$(wc -c <"$work/linux/stdout")" \
      "$(wc -l <"$work/linux/files.sums")"
  else
    failures=$((failures + 1))
    printf 'e2e %s: %-40s DIFFERS\n' "$target" "$name"
    for side in linux windows; do
      echo "  $side: status $(cat "$work/$side/status"), $(wc -c <"$work/$side/stdout") bytes"
      head -c 300 "$work/$side/stderr" | sed 's/^/    /'
    done
    diff <(od -c "$work/linux/stdout.cmp" | head -20) <(od -c "$work/windows/stdout.cmp" | head -20) |
      head -10 || true
    diff "$work/linux/files.sums" "$work/windows/files.sums" | head -10 || true
  fi
done
[ "$failures" -eq 0 ] || { echo "e2e $target: $failures row(s) differ" >&2; exit 1; }
