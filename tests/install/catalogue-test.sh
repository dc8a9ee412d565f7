#!/usr/bin/env bash
# catalogue-test.sh PO SOURCE...: every message the sources mark with _() has
# a translation in PO, and PO keeps none that the sources no longer use.
set -euo pipefail
po=$1
shift
pot=$(mktemp)
trap 'rm -f "$pot"' EXIT
xgettext -k_ --from-code=UTF-8 -o "$pot" "$@"
sed -i "s/charset=CHARSET/charset=UTF-8/" "$pot"
report=$(msgcmp "$po" "$pot" 2>&1) || { echo "$report" >&2; exit 1; }
# msgcmp only warns of translations that nothing uses.
if grep -q 'not used' <<<"$report"; then
  echo "$report" >&2
  exit 1
fi
untranslated=$(msgattrib --untranslated --no-obsolete "$po" | grep -c '^msgid "[^"]' || true)
[ "$untranslated" -eq 0 ] || { echo "$untranslated untranslated messages in $po" >&2; exit 1; }
echo "$po: every message translated"
