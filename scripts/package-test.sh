#!/usr/bin/env bash
# Builds the .deb in build-pkg (Release, window included, no benchmarks),
# unpacks it into a scratch root and checks what it installs: both programs
# stripped, manual pages, the completion, the desktop entry and its icons, the
# dependencies found by dpkg-shlibdeps; then runs the unpacked tessaly-cli on
# the bundled sample against the simulator and compares its output with the
# sample's text. Exits non-zero on the first failed step or any failed check.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"

build="$top/build-pkg"
jobs=${PACKAGE_JOBS:-$(nproc)}
# The install step builds only what it installs: tests are not part of a package.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALY_BUILD_GUI=ON \
  -DTESSALY_BUILD_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build" -j "$jobs" --target tessaly-install-files tessaly-docservice

work=$(mktemp -d)
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

rm -f "$build"/package/*.deb
(cd "$build" && cpack -G DEB -B "$build/package" >/dev/null)
debs=("$build"/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "cpack made no single .deb" >&2; exit 1; }
deb=${debs[0]}
echo "package: $deb"

failures=0
check() {
  local what=$1
  shift
  if "$@" >"$work/check.out" 2>&1; then
    echo "ok    $what"
  else
    echo "FAIL  $what"
    sed 's/^/      /' "$work/check.out"
    failures=$((failures + 1))
  fi
}

root="$work/root"
dpkg-deb -x "$deb" "$root"
usr="$root/usr"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"

depends_on() {
  for package in "$@"; do
    grep -qE "(^|, )$package( |,|$)" <<<"$depends" || { echo "no $package in Depends"; return 1; }
  done
}
check "depends on Qt, libcurl and libc (dpkg-shlibdeps)" depends_on libqt6widgets6 libcurl4 libc6
check "depends on ca-certificates" depends_on ca-certificates

stripped() {
  [ -x "$1" ] || { echo "$1 is missing"; return 1; }
  file -L "$1"
  file -L "$1" | grep -q ', stripped' || return 1
  ! readelf -S "$1" | grep -q '\.symtab'
}
for program in tessaly tessaly-cli; do
  check "bin/$program installed and stripped" stripped "$usr/bin/$program"
done

man_page() {
  local page="$usr/share/man/man1/$1.1.gz"
  [ -f "$page" ] || { echo "$page is missing"; return 1; }
  local text
  text=$(gzip -dc "$page")
  grep -q '^\.TH ' <<<"$text" || { echo "no .TH line in $page"; return 1; }
  shift
  for option in "$@"; do
    grep -qF -- "$option" <<<"$text" || { echo "$page does not mention $option"; return 1; }
  done
}
check "manual page tessaly-cli.1" man_page tessaly-cli '\-\-threads' '\-\-dir' '\-\-open' 'EXIT STATUS' 'EXAMPLES' '\-\-encoding'
no_man_warnings() {
  local warnings
  warnings=$(MANWIDTH=80 man --warnings -l "$usr/share/man/man1/tessaly-cli.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$warnings"; return 1; }
}
check "manual page tessaly-cli.1 without warnings" no_man_warnings
chinese_messages() {
  local catalogue="$usr/share/locale/zh_CN/LC_MESSAGES/tessaly-cli.mo"
  [ -f "$catalogue" ] || { echo "$catalogue is missing"; return 1; }
  # Found from the program's own folder, as installed.
  # Exit 2 is the answer here, so the text is taken first and looked at after.
  local said
  said=$(env -u LC_ALL -u LC_MESSAGES LANG=zh_CN.UTF-8 "$usr/bin/tessaly-cli" hello 2>&1) || true
  grep -q '不是文档地址' <<<"$said" || { echo "$said"; return 1; }
}
check "Chinese messages of tessaly-cli" chinese_messages
check "manual page tessaly.1" man_page tessaly '\-\-version' 'ADDRESS' 'Esc' '停止'

completion="$usr/share/bash-completion/completions/tessaly-cli"
offers_threads() {
  # shellcheck source=/dev/null
  source "$completion"
  COMP_WORDS=(tessaly-cli --thr)
  COMP_CWORD=1
  "$(complete -p tessaly-cli | sed -n 's/.*-F \([^ ]*\) .*/\1/p')" tessaly-cli --thr tessaly-cli
  [ "${COMPREPLY[*]}" = "--threads" ] || { echo "offered: ${COMPREPLY[*]}"; return 1; }
}
check "bash completion of tessaly-cli" offers_threads

desktop="$usr/share/applications/tessaly.desktop"
validate_desktop() {
  [ -f "$desktop" ] || { echo "$desktop is missing"; return 1; }
  local said
  said=$(desktop-file-validate "$desktop" 2>&1) || { echo "$said"; return 1; }
  [ -z "$said" ] || { echo "$said"; return 1; }
}
check "desktop entry valid, without hints" validate_desktop

icon() {
  local path="$usr/share/icons/hicolor/$1x$1/apps/tessaly.png"
  file "$path" | grep -q "PNG image data, $1 x $1," || { file "$path"; return 1; }
}
for size in 48 128 256; do
  check "icon ${size}x$size" icon "$size"
done
svg_icon() {
  local path="$usr/share/icons/hicolor/scalable/apps/tessaly.svg"
  file "$path" | grep -q 'SVG' || { file "$path"; return 1; }
}
check "scalable icon" svg_icon

desktop_takes_an_address() {
  grep -qx 'Exec=tessaly %u' "$desktop" || { grep '^Exec=' "$desktop"; return 1; }
}
check "desktop entry hands the program an address (%u)" desktop_takes_an_address

copyright="$usr/share/doc/tessaly/copyright"
machine_readable_copyright() {
  [ -f "$copyright" ] || { echo "$copyright is missing"; return 1; }
  head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    { echo "no DEP-5 Format line"; return 1; }
  grep -q '^Files: \*$' "$copyright" || { echo "no Files: * paragraph"; return 1; }
  # Every licence a Files paragraph names stands in full in a paragraph of its own.
  local license
  for license in $(sed -n '/^Files:/,/^$/s/^License: //p' "$copyright" | sort -u); do
    [ "$(grep -c "^License: $license\$" "$copyright")" -ge 2 ] || { echo "no text for $license"; return 1; }
  done
  grep -q '^ Permission is hereby granted' "$copyright" || { echo "no licence text"; return 1; }
}
check "share/doc/tessaly/copyright in Debian's machine-readable format" machine_readable_copyright

cli="$usr/bin/tessaly-cli"
version_line() {
  local said
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/$1" --version)
  echo "$said"
  [ "$said" = "$1 $version" ]
}
check "unpacked tessaly-cli --version" version_line tessaly-cli
check "unpacked tessaly --version (no display)" version_line tessaly

# The sample extraction, as the demo runs it, from the unpacked program.
"$build/sim/tessaly-docservice" --ca-out "$work/ca.pem" --ready-file "$work/ready" \
  >"$work/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/ready" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/ready" ] || { cat "$work/service.out" >&2; echo "the simulator did not start" >&2; exit 1; }
read -r http_port https_port <"$work/ready"
address=$(sed -n 's/^sample: //p' "$work/service.out")

# The sample's text as the job makes it: its pages' lines, blank ones deleted,
# each ended by CR LF.
awk '/^#/ { next } /^@page$/ { page = 1; next } page && $0 != "" { printf "%s\r\n", $0 }' \
  "$top/sim/data/sample-essay.txt" >"$work/expected.txt"
extract_sample() {
  mkdir -p "$work/out"
  TESSALY_CONNECT_TO="wenku.baidu.com:443:127.0.0.1:$https_port,wenku.baidu.com:80:127.0.0.1:$http_port" \
    TESSALY_CA_BUNDLE="$work/ca.pem" \
    "$cli" -q -d "$work/out" "$address" >"$work/extracted.txt" ||
    { echo "exit status $?"; return 1; }
  [ -s "$work/expected.txt" ] || { echo "no expected text"; return 1; }
  cmp "$work/expected.txt" "$work/extracted.txt" || {
    diff <(tr -d '\r' <"$work/expected.txt") <(tr -d '\r' <"$work/extracted.txt") | head -20
    return 1
  }
  echo "$(wc -l <"$work/extracted.txt") lines as expected"
}
check "unpacked tessaly-cli extracts the sample" extract_sample
sed 's/^/      /' "$work/check.out"

if [ "$failures" -ne 0 ]; then
  echo "$failures package checks failed" >&2
  exit 1
fi
echo "package checks passed"
