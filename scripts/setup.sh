#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when
# they are all present. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools
  libcurl4-openssl-dev libssl-dev openssl ca-certificates libpcre2-dev
  libgtest-dev libbenchmark-dev
  fonts-wqy-microhei xvfb xauth xdg-utils clang-format
  clang-14 libfuzzer-14-dev
  nginx-light lighttpd lighttpd-mod-deflate
  tinyproxy
  help2man man-db gettext dpkg-dev desktop-file-utils file qt6-translations-l10n
  libcli11-dev jq
  libqpdf-dev qpdf
  time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive

# The web servers are only started by the tests, on their own ports: a policy
# that forbids starting services keeps the packages from starting theirs. One
# already there is left as it is.
policy=/usr/sbin/policy-rc.d
made_policy=0
remove_policy() {
  if [ "$made_policy" -eq 1 ]; then
    "${sudo[@]}" rm -f "$policy" || true
  fi
}
trap remove_policy EXIT
if [ ! -e "$policy" ]; then
  made_policy=1
  printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod 755 "$policy"
fi

"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
remove_policy
made_policy=0

# Units enabled by the packages would still start at the next boot.
for pair in nginx-light:nginx lighttpd:lighttpd tinyproxy:tinyproxy; do
  package=${pair%%:*}
  service=${pair##*:}
  case " ${missing[*]} " in *" $package "*) ;; *) continue ;; esac
  if [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1; then
    "${sudo[@]}" systemctl disable --now "$service" >/dev/null 2>&1 || true
  elif command -v service >/dev/null 2>&1; then
    "${sudo[@]}" service "$service" stop >/dev/null 2>&1 || true
  fi
done
exit 0
