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
  "pictures saved|-q --images --no-open -d OUT https://wenku.baidu.com/view/gen12.html"
  "pictures as one PDF|-q --pdf --no-open -d OUT https://wenku.baidu.com/view/gen12.html"
  "the result as json|-q -j https://wenku.baidu.com/view/gen7.html"
  "a text document, 8 threads|-q -j --no-open -t 8 -d OUT https://wenku.baidu.com/view/txtsample.html"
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
# Windows only: paths with Chinese characters and spaces from the command line
# and the environment, forward slashes, a path from the root of the current
# drive, and the CA bundle read from such a path. Wine reads the arguments and
# the environment in the locale's encoding, so UTF-8.
export LC_ALL=C.UTF-8
win_path() { WINEPREFIX=$prefix winepath -w "$1" 2>/dev/null; }
win_cli() { "$here/wine-run.sh" "$target" "$prefix" "$exe" "$@"; }
address=https://wenku.baidu.com/view/gen3.html
expected=$work/expected
"$linux_cli" -q "$address" >"$expected"
names="$work/中文 目录"
mkdir -p "$names"
printf '%s\r\n' "$address" >"$names/批量 列表.txt"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/wrong.key" -out "$names/错误 证书.pem" \
  -subj /CN=wrong -days 2 >/dev/null 2>&1
cp "$TESSALY_CA_BUNDLE" "$names/正确 证书.pem"
slashed() { win_path "$1" | tr '\\' /; }

windows_row() {
  local name=$1 verdict=$2
  if [ "$verdict" = ok ]; then
    printf 'e2e %s: %-40s ok\n' "$target" "$name"
  else
    failures=$((failures + 1))
    printf 'e2e %s: %-40s FAILED: %s\n' "$target" "$name" "$verdict"
  fi
}
verdict() {  # STATUS WANTED_STATUS [FILE EXPECTED_FILE]
  [ "$1" = "$2" ] || { echo "status $1, not $2: $(head -c 300 "$work/err")"; return; }
  if [ $# -ge 4 ]; then cmp -s "$3" "$4" || { echo "$3 differs from the Linux text"; return; }; fi
  echo ok
}

status=0; win_cli -q -a "$(win_path "$names/批量 列表.txt")" >"$work/out" 2>"$work/err" || status=$?
windows_row "-a with a Chinese name and a space" "$(verdict "$status" 0 "$work/out" "$expected")"
status=0; win_cli -q -a "$(slashed "$names/批量 列表.txt")" >"$work/out" 2>"$work/err" || status=$?
windows_row "-a with forward slashes" "$(verdict "$status" 0 "$work/out" "$expected")"
status=0; win_cli -q -o "$(slashed "$names")/输出 文本.txt" "$address" >"$work/out" 2>"$work/err" || status=$?
windows_row "-o with forward slashes, Chinese names" "$(verdict "$status" 0 "$names/输出 文本.txt" "$expected")"
status=0; win_cli -q --images -d "$(slashed "$names")/新/图 片" https://wenku.baidu.com/view/gen12.html \
  >"$work/out" 2>"$work/err" || status=$?
v=$(verdict "$status" 0)
[ "$v" = ok ] && [ ! -d "$names/新/图 片/提取到的图片" ] && v="no picture folder below -d"
windows_row "-d with forward slashes, folders made" "$v"
status=0; win_cli -q --images -d "$work/根" https://wenku.baidu.com/view/gen12.html >"$work/out" \
  2>"$work/err" || status=$?
v=$(verdict "$status" 0)
[ "$v" = ok ] && [ ! -d "$work/根/提取到的图片" ] && v="not made from the root of the current drive"
windows_row "-d /… from the current drive's root" "$v"
status=0
TESSALY_CA_BUNDLE=$(win_path "$names/错误 证书.pem") win_cli -q "$address" >"$work/out" \
  2>"$work/err" || status=$?
v=$(verdict "$status" 1)
[ "$v" = ok ] && ! grep -qi certificate "$work/err" && v="no certificate failure: $(head -c 200 "$work/err")"
windows_row "a wrong CA under a Chinese name refused" "$v"
status=0
TESSALY_CA_BUNDLE=$(win_path "$names/正确 证书.pem") win_cli -q "$address" >"$work/out" \
  2>"$work/err" || status=$?
windows_row "the right CA under a Chinese name" "$(verdict "$status" 0 "$work/out" "$expected")"
# The catalogue beside the program, read without libintl.
status=0; LANG=zh_CN.UTF-8 LC_ALL= win_cli hello >"$work/out" 2>"$work/err" || status=$?
v=$(verdict "$status" 2)
[ "$v" = ok ] && ! grep -q '不是文档地址' "$work/err" && v="not in Chinese: $(head -c 200 "$work/err")"
windows_row "Chinese messages under zh_CN" "$v"
status=0; LANG=C.UTF-8 LC_ALL= win_cli hello >"$work/out" 2>"$work/err" || status=$?
v=$(verdict "$status" 2)
[ "$v" = ok ] && ! grep -q 'is not a document address' "$work/err" && v="not in English: $(head -c 200 "$work/err")"
windows_row "English messages under C.UTF-8" "$v"

# The console read back through the console API (the console test of
# platform-tests): Wine gives a program a console only on a terminal, so a
# pseudo-terminal from script(1), and under ctest the test is skipped.
tests_exe=$build/tests/platform-tests.exe
if [ -f "$tests_exe" ]; then
  script -qc "'$here/wine-run.sh' $target '$prefix' '$tests_exe' --gtest_filter='Console.AConsole*'" \
    "$work/typescript" >/dev/null 2>&1 || true
  shown=$(sed -e 's/\x1b\[?25[lh]//g' -e 's/\x1b\[[0-9;]*[A-Za-z]//g' "$work/typescript" | tr -d ' \r')
  if grep -q '\[OK\]Console.AConsoleShowsChineseWhateverItsCodePage' <<<"$shown"; then
    windows_row "Chinese through the console, read back" ok
  else
    windows_row "Chinese through the console, read back" "$(tail -c 300 <<<"$shown")"
  fi
fi
[ "$failures" -eq 0 ] || { echo "e2e $target: $failures row(s) differ" >&2; exit 1; }
