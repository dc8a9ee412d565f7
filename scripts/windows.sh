#!/usr/bin/env bash
# Windows builds from this Debian machine: MinGW-w64 for 32- and 64-bit, tests
# under Wine, one zip per target. Works as root or through sudo.
#
#   bash scripts/windows.sh [--target i686|x86_64]... [--install-only] [--deps-only]
#                           [--build-only] [--no-zip]
#
# The dependencies (curl with Schannel, PCRE2, GoogleTest, CLI11) are built from
# Debian's own sources into ${TESSALY_WIN_DEPS:-~/.cache/tessaly-windows}/<target>,
# kept while the scripts that build them are unchanged. The Wine prefixes live
# beside them; the project builds in build-win-<target>/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cache=${TESSALY_WIN_DEPS:-$HOME/.cache/tessaly-windows}
jobs=${WINDOWS_JOBS:-2}

targets=()
install_only=0 deps_only=0 build_only=0 make_zip=1
while [ $# -gt 0 ]; do
  case $1 in
    --target) targets+=("$2"); shift ;;
    --install-only) install_only=1 ;;
    --deps-only) deps_only=1 ;;
    --build-only) build_only=1 ;;
    --no-zip) make_zip=0 ;;
    -h | --help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "windows.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ ${#targets[@]} -gt 0 ] || targets=(i686 x86_64)
for t in "${targets[@]}"; do
  case $t in i686 | x86_64) ;; *) echo "windows.sh: unknown target $t" >&2; exit 2 ;; esac
done

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

step() { printf '== %s\n' "$*" >&2; }
elapsed() { printf '%s: %d s\n' "$1" "$(($(date +%s) - $2))" >&2; }

install_packages() {
  local packages=(
    cmake ninja-build pkg-config dpkg-dev patch zip unzip file gettext
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    wine wine64 wine32:i386 xvfb xauth xdotool fonts-wqy-microhei
  )
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  step "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  # Nothing installed here should start a service.
  local policy=/usr/sbin/policy-rc.d made_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
    "${sudo[@]}" chmod 755 "$policy"
    made_policy=1
  fi
  local status=0
  { "${sudo[@]}" apt-get update -qq &&
    "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; } || status=$?
  [ "$made_policy" -eq 1 ] && "${sudo[@]}" rm -f "$policy"
  return "$status"
}

t0=$(date +%s)
install_packages
elapsed "install" "$t0"
[ "$install_only" -eq 1 ] && exit 0

for t in "${targets[@]}"; do
  t0=$(date +%s)
  TESSALY_WIN_DEPS=$cache WINDOWS_JOBS=$jobs bash "$top/scripts/windows-deps.sh" "$t"
  elapsed "dependencies $t" "$t0"
done
[ "$deps_only" -eq 1 ] && exit 0

# One Xvfb for the whole run: Wine takes DISPLAY from its first process.
xvfb_pid=
servers=()
cleanup() {
  local t
  for t in "${servers[@]}"; do bash "$top/scripts/wine-server.sh" stop "$cache/wine-$t" "$t" || true; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  [ -n "$service_dir" ] && rm -rf "$service_dir"
  return 0
}
trap cleanup EXIT
if [ "$build_only" -eq 0 ] && [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    break
  done
fi

# The simulator runs on Linux; the window's test and the command's rows reach it
# from Wine, the command's rows beside the Linux command.
linux_build=${TESSALY_LINUX_BUILD:-$top/build}
service_pid=
service_dir=
if [ "$build_only" -eq 0 ]; then
  step "the simulator and the command for Linux ($linux_build)"
  bash "$top/scripts/setup.sh"
  if [ ! -f "$linux_build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$linux_build" -j "$jobs" --target tessaly-docservice tessaly-cli >/dev/null
  service_dir=$(mktemp -d)
  # The plain-text document's file: large enough to be downloaded in ranges.
  for _ in $(seq 150); do cat "$top/sim/data/sample-essay.txt"; done >"$service_dir/text-document.txt"
  "$linux_build/sim/tessaly-docservice" --ca-out "$service_dir/ca.pem" \
    --ready-file "$service_dir/ready" --text-file "$service_dir/text-document.txt" \
    >"$service_dir/out" 2>&1 &
  service_pid=$!
  for _ in $(seq 100); do [ -s "$service_dir/ready" ] && break; sleep 0.1; done
  read -r http_port https_port <"$service_dir/ready"
  export TESSALY_TEST_CONNECT_TO="wenku.baidu.com:443:127.0.0.1:$https_port,wenku.baidu.com:80:127.0.0.1:$http_port"
  export TESSALY_TEST_CA_BUNDLE=$service_dir/ca.pem
fi

for t in "${targets[@]}"; do
  build=$top/build-win-$t
  prefix=$cache/$t
  wine_prefix=$cache/wine-$t
  if [ "$build_only" -eq 0 ]; then
    # gtest discovery runs the test programs at build time, so the server comes first.
    bash "$top/scripts/wine-server.sh" start "$wine_prefix" "$t"
    servers+=("$t")
  fi
  step "building for $t"
  t0=$(date +%s)
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-$t.cmake" -DTESSALY_WIN_DEPS_PREFIX="$prefix" \
    -DTESSALY_WINE_PREFIX="$wine_prefix" -DTESSALY_BUILD_GUI=OFF -DTESSALY_BUILD_BENCH=OFF \
    -DTESSALY_BUILD_TESTS=$([ "$build_only" -eq 1 ] && echo OFF || echo ON) >/dev/null
  nice -n 10 cmake --build "$build" -j "$jobs"
  elapsed "build $t" "$t0"

  if [ "$build_only" -eq 0 ]; then
    step "testing under Wine ($t)"
    t0=$(date +%s)
    # The window's screenshots go to the top of the build folder.
    TESSALY_SCREENSHOT_DIR=$build ctest --test-dir "$build" --output-on-failure -j "$jobs" \
      --timeout 300
    elapsed "tests $t" "$t0"
    t0=$(date +%s)
    bash "$top/scripts/windows-e2e.sh" "$t" "$build" "$wine_prefix" "$linux_build/app/tessaly-cli"
    elapsed "end-to-end $t" "$t0"
  fi

  if [ "$make_zip" -eq 1 ]; then
    stage=$build/zip/tessaly
    rm -rf "$build/zip"
    mkdir -p "$stage"
    "$t-w64-mingw32-strip" -o "$stage/tessaly-cli.exe" "$build/app/tessaly-cli.exe"
    [ -f "$build/app/tessaly.exe" ] && "$t-w64-mingw32-strip" -o "$stage/tessaly.exe" "$build/app/tessaly.exe"
    # The command's message catalogues, read from beside it.
    cp -r "$build/app/locale" "$stage/"
    version=$(sed -n 's/^project(Tessaly VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
    # What a user of the zip is owed besides the programs: how to use them and
    # the licences of what is linked into them. Text with CR LF, readable in
    # any editor of the system; the readme in UTF-8 with its mark.
    crlf() { sed 's/\r$//; s/$/\r/' "$1"; }
    { printf '\xEF\xBB\xBF'; sed "s/@VERSION@/$version/" "$top/data/windows/readme.txt" | sed 's/$/\r/'; } \
      >"$stage/readme.txt"
    crlf "$top/LICENSE" >"$stage/LICENSE.txt"
    crlf "$top/data/windows/NOTICE.txt" >"$stage/NOTICE.txt"
    mkdir -p "$stage/LICENSES"
    for notice in "$top"/data/windows/LICENSES/*.txt; do
      crlf "$notice" >"$stage/LICENSES/$(basename "$notice")"
    done
    zipfile=$build/tessaly-$version-windows-$t.zip
    rm -f "$zipfile"
    (cd "$build/zip" && zip -q -r -X "$zipfile" tessaly)
    ls -l "$zipfile" "$stage"/*.exe >&2
    # The zip's check: the programs, the readme and every notice the readme and
    # NOTICE.txt promise.
    listing=$(unzip -Z1 "$zipfile")
    for member in tessaly/tessaly-cli.exe tessaly/readme.txt tessaly/LICENSE.txt tessaly/NOTICE.txt \
      tessaly/LICENSES/curl.txt tessaly/LICENSES/pcre2.txt tessaly/LICENSES/cli11.txt \
      tessaly/LICENSES/qpdf.txt tessaly/LICENSES/zlib.txt tessaly/LICENSES/libjpeg-turbo.txt \
      tessaly/LICENSES/mingw-w64-runtime-and-winpthreads.txt tessaly/LICENSES/gcc-runtime-libraries.txt; do
      grep -qxF "$member" <<<"$listing" || { echo "the zip lacks $member" >&2; exit 1; }
    done
    if [ -f "$stage/tessaly.exe" ]; then
      grep -qxF tessaly/tessaly.exe <<<"$listing" || { echo "the zip lacks tessaly.exe" >&2; exit 1; }
    fi
    for notice in $(sed -n 's/.*LICENSES\\\([^ ]*\.txt\).*/\1/p' "$top/data/windows/NOTICE.txt"); do
      grep -qxF "tessaly/LICENSES/$notice" <<<"$listing" || { echo "NOTICE.txt names $notice, the zip lacks it" >&2; exit 1; }
    done
    unzip -p "$zipfile" tessaly/readme.txt | grep -qF -- "--threads" ||
      { echo "the zip's readme names no option of the command" >&2; exit 1; }
    echo "zip checked: programs, readme.txt, LICENSE.txt, NOTICE.txt and LICENSES/" >&2
  fi
done
