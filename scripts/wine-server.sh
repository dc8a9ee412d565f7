#!/bin/sh
# Starts or stops a persistent wineserver for one prefix: wine-server.sh start|stop PREFIX TARGET
#
# Without it every program under ctest starts its own server, whose helper
# processes inherit ctest's output pipe; ctest then waits out the server's
# linger, about 3 s a test. The persistent server is detached from our output.
set -e
action=$1 prefix=$2 target=$3
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="$prefix" WINEDEBUG=-all
case $target in
  i686) export WINEARCH=win32 ;;
  x86_64) export WINEARCH=win64 ;;
  *) echo "wine-server.sh: unknown target $target" >&2; exit 2 ;;
esac
mkdir -p "$(dirname "$prefix")"
case $action in
  start)
    # The server needs the prefix; the first program makes it (4 to 10 s).
    if [ ! -d "$prefix" ]; then
      setsid "$here/wine-run.sh" "$target" "$prefix" wineboot -i </dev/null >/dev/null 2>&1 || true
    fi
    # A server still lingering would make "wineserver -p" wait for it in silence.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    setsid wineserver -p </dev/null >/dev/null 2>&1 &
    up=
    for _ in $(seq 100); do
      for pid in $(pgrep -x wineserver64) $(pgrep -x wineserver32) $(pgrep -x wineserver); do
        if tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -q -- ' -p $' &&
          tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "WINEPREFIX=$prefix"; then
          up=1
        fi
      done
      [ -n "$up" ] && break
      sleep 0.1
    done
    [ -n "$up" ] || { echo "wine-server.sh: the persistent wineserver did not come up" >&2; exit 1; }
    # Chinese text in windows needs a font with Latin digits too: the window's
    # faces are replaced by one that has both. Windows are not handed to a
    # window manager (there is none under Xvfb), or each hidden window waits
    # two seconds for one. The names are not ASCII, so they go in a UTF-16 file.
    reg=$prefix/tessaly.reg
    printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
      '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
      '"宋体"="WenQuanYi Micro Hei"' '"SimSun"="WenQuanYi Micro Hei"' \
      '"微软雅黑"="WenQuanYi Micro Hei"' '"Microsoft YaHei"="WenQuanYi Micro Hei"' '' \
      '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]' '"Managed"="N"' '' |
      iconv -f UTF-8 -t UTF-16LE | { printf '\377\376'; cat; } >"$reg"
    setsid "$here/wine-run.sh" "$target" "$prefix" regedit /S "$(winepath -w "$reg" 2>/dev/null)" \
      </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    ;;
esac
