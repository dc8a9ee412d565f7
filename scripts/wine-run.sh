#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh i686|x86_64 WINEPREFIX PROGRAM [ARG...]
# Each target has its own prefix, created on first use.
target=$1 prefix=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG--all}"
case $target in
  i686) export WINEARCH=win32; exec wine "$@" ;;
  x86_64) export WINEARCH=win64; exec /usr/lib/wine/wine64 "$@" ;;
esac
echo "wine-run.sh: unknown target $target" >&2
exit 2
