#!/usr/bin/env bash
# Builds the Windows dependencies of one target from Debian's source packages:
# curl (Schannel, HTTP and HTTPS only), PCRE2 (8-bit, JIT), GoogleTest, CLI11,
# and qpdf (its native crypto, no TLS library) with zlib and libjpeg-turbo.
# They go to $TESSALY_WIN_DEPS/<target>, which is kept while this script and the
# toolchain files are unchanged.
#
#   bash scripts/windows-deps.sh i686|x86_64
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: windows-deps.sh i686|x86_64}
cache=${TESSALY_WIN_DEPS:-$HOME/.cache/tessaly-windows}
jobs=${WINDOWS_JOBS:-2}
prefix=$cache/$target

key=$(cat "$top/scripts/windows-deps.sh" "$top/cmake/mingw-common.cmake" \
  "$top/cmake/mingw-$target.cmake" | sha256sum | cut -c1-16)
if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$key" ]; then
  echo "dependencies for $target: up to date in $prefix" >&2
  exit 0
fi

# The sources come from the same archive as the machine's packages; the deb-src
# list and its indexes stay in our own folder, where apt-get update keeps them.
sources=$cache/sources
packages=(curl pcre2 googletest cli11 zlib libjpeg-turbo qpdf)
source_dir() { ls -d "$sources/$1"-[0-9]*/ 2>/dev/null | head -n 1; }
# Each package is fetched once; a cache made before a package joined the list
# gets just that one.
fetch_sources() {
  local missing=() package
  for package in "${packages[@]}"; do
    [ -n "$(source_dir "$package")" ] || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local state=$sources/apt-state
  rm -rf "$state"
  mkdir -p "$state/lists/partial"
  local listed=0 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >>"$state/deb-src.sources"
    printf '\n' >>"$state/deb-src.sources"
    listed=1
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -nE 's/^deb[[:space:]]+/deb-src /p' "$f" >>"$state/deb-src.list"
    listed=1
  done
  [ "$listed" -eq 1 ] || { echo "windows-deps: no apt sources to derive deb-src from" >&2; exit 1; }
  touch "$state/deb-src.list" "$state/deb-src.sources"
  local apt=(-o Dir::Etc::SourceList="$state/deb-src.list"
    -o Dir::Etc::SourceParts="$state/parts" -o Dir::State::Lists="$state/lists"
    -o APT::Sandbox::User=root)
  mkdir -p "$state/parts"
  mv "$state/deb-src.sources" "$state/parts/deb-src.sources"
  apt-get "${apt[@]}" update -qq
  # A version the archive lists may be missing from the mirror (seen with a
  # security update of pcre2): the next one listed is taken then.
  local version got dsc
  for package in "${missing[@]}"; do
    got=0
    for version in $(apt-cache "${apt[@]}" showsrc "$package" | sed -n 's/^Version: //p' |
      sort -u -r -V); do
      if (cd "$sources" && apt-get "${apt[@]}" source --download-only -qq "$package=$version"); then
        got=1
        break
      fi
    done
    [ "$got" -eq 1 ] || { echo "windows-deps: no source of $package could be fetched" >&2; exit 1; }
    dsc=$(ls -t "$sources/${package}_"*.dsc | head -n 1)
    (cd "$sources" && dpkg-source --no-check -x "$dsc" >/dev/null)
    if [ "$package" = curl ]; then
      # The last two of Debian's curl patches rename the library for its GnuTLS
      # and NSS flavours; the plain name is wanted here.
      local curl p
      curl=$(source_dir curl)
      for p in 99_nss 90_gnutls; do
        [ -f "$curl/debian/patches/$p.patch" ] && (cd "$curl" && patch -R -s -p1 <"debian/patches/$p.patch")
      done
    fi
  done
}

configure_and_install() {
  local name=$1 src=$2
  shift 2
  local build=$cache/build-$target/$name
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-$target.cmake" \
    -DTESSALY_WIN_DEPS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  # build_target and install_component, when set, narrow both to a library.
  nice -n 10 cmake --build "$build" -j "$jobs" ${build_target:+--target "$build_target"} >/dev/null
  cmake --install "$build" ${install_component:+--component "$install_component"} >/dev/null
}

fetch_sources
rm -rf "$prefix"
mkdir -p "$prefix"
# No CA bundle path of this machine may end up inside the library.
configure_and_install curl "$(ls -d "$sources"/curl-*/)" \
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
  -DCURL_USE_LIBPSL=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=OFF \
  -DUSE_NGHTTP2=OFF -DENABLE_ARES=OFF -DENABLE_THREADED_RESOLVER=ON \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DPICKY_COMPILER=OFF
configure_and_install pcre2 "$(ls -d "$sources"/pcre2-*/)" \
  -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF \
  -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_JIT=ON -DPCRE2_SUPPORT_UNICODE=ON \
  -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SHOW_REPORT=OFF
# PCRE2's CMake build leaves the static define out of its .pc file, and its
# users would then look for DLL imports.
sed -i 's/^Cflags: -I${includedir} *$/Cflags: -I${includedir} -DPCRE2_STATIC/' \
  "$prefix/lib/pkgconfig/libpcre2-8.pc"
configure_and_install googletest "$(ls -d "$sources"/googletest-*/)" \
  -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
configure_and_install cli11 "$(ls -d "$sources"/cli11-*/)" \
  -DCLI11_BUILD_TESTS=OFF -DCLI11_BUILD_EXAMPLES=OFF -DCLI11_BUILD_DOCS=OFF -DCLI11_PRECOMPILED=OFF
# Debian's zlib source leaves out win32/, whose version resource the DLL
# (built beside the static library, then dropped) would take.
zlib_src=$(source_dir zlib)
[ -f "$zlib_src/win32/zlib1.rc" ] || {
  mkdir -p "$zlib_src/win32"
  printf 'STRINGTABLE\nBEGIN\n  1 "zlib"\nEND\n' >"$zlib_src/win32/zlib1.rc"
}
configure_and_install zlib "$zlib_src" -DINSTALL_PKGCONFIG_DIR="$prefix/lib/pkgconfig"
# Only the static library is wanted; the DLL's import library has the same name.
rm -f "$prefix/lib/libzlib.dll.a" "$prefix/bin/libzlib.dll"
[ -f "$prefix/lib/libz.a" ] || cp "$prefix/lib/libzlibstatic.a" "$prefix/lib/libz.a"
configure_and_install libjpeg-turbo "$(source_dir libjpeg-turbo)" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
# qpdf's own crypto: no TLS library is built for it. Only the library: its
# programs, tests and examples are not needed here. One of its headers uses
# uint32_t without <cstdint>, which glibc's headers bring along and MinGW's do
# not.
build_target=libqpdf install_component=dev configure_and_install qpdf "$(source_dir qpdf)" \
  -DBUILD_STATIC_LIBS=ON -DREQUIRE_CRYPTO_NATIVE=ON -DUSE_IMPLICIT_CRYPTO=OFF \
  -DREQUIRE_CRYPTO_OPENSSL=OFF -DREQUIRE_CRYPTO_GNUTLS=OFF -DBUILD_DOC=OFF \
  -DINSTALL_EXAMPLES=OFF -DINSTALL_MANUAL=OFF -DINSTALL_PKGCONFIG=ON -DINSTALL_CMAKE_PACKAGE=OFF \
  -DZLIB_ROOT="$prefix" -DCMAKE_CXX_FLAGS="-include cstdint"
rm -rf "$cache/build-$target"
echo "$key" >"$prefix/.built"
