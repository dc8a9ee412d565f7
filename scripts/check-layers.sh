#!/usr/bin/env bash
# Fails on an #include that climbs: each folder of src/ may include its own
# headers and those of the folders below it, and nothing else.
#
#   platform < support < pdf, web < analysis, pagetext, download < job < model < ui
#   (pdf needs no web, and nothing but the job needs pdf)
#
# The job and everything below it know no window: none of them may name a
# control of the window model either.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

declare -A allowed=(
  [platform]="platform"
  [support]="support platform"
  [web]="web support platform"
  [analysis]="analysis web support platform"
  [pagetext]="pagetext web support platform"
  [download]="download web support platform"
  [pdf]="pdf support platform"
  [job]="job pdf analysis pagetext download web support platform"
  [model]="model job pdf analysis pagetext download web support platform"
  [ui]="ui job pdf analysis pagetext download model web support platform"
)

status=0
cd "$top/src"
for layer in */; do
  layer=${layer%/}
  if [ -z "${allowed[$layer]+set}" ]; then
    echo "check-layers: src/$layer has no place in the layer table" >&2
    status=1
    continue
  fi
  while IFS= read -r line; do
    file=${line%%:*}
    included=$(sed -E 's/.*#include "([^"/]+)\/.*/\1/' <<<"$line")
    if [[ " ${allowed[$layer]} " != *" $included "* ]]; then
      echo "check-layers: src/$file includes \"$included/...\", above $layer" >&2
      status=1
    fi
  done < <(grep -rHn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$layer" || true)
done
for layer in job analysis pagetext download pdf web support platform; do
  if grep -rHn -E 'Control::|WindowModel' "$layer" >&2; then
    echo "check-layers: src/$layer names the window's controls" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "check-layers: every include points down"
exit "$status"
