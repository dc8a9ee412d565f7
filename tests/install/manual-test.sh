#!/usr/bin/env bash
# manual-test.sh PROGRAM INCLUDE: the manual page help2man makes from PROGRAM's
# --help and INCLUDE has its sections, each option a paragraph of its own,
# and no warning from man.
set -uo pipefail
program=$1
include=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
page=$scratch/tessaly-cli.1
help2man --no-info --locale=C.UTF-8 --section=1 --manual=Tessaly --name=test \
  --include="$include" --output="$page" "$program" || { echo "help2man failed" >&2; exit 1; }
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$scratch/text")
[ -z "$warnings" ] || fail "man --warnings: $warnings"
text=$(cat "$scratch/text")
# Section headings in order.
headings=$(grep -E '^[A-Z][A-Z ]+$' <<<"$text" | tr '\n' '|')
[ "$headings" = "NAME|SYNOPSIS|DESCRIPTION|OPTIONS|EXIT STATUS|ENVIRONMENT|FILES|EXAMPLES|" ] ||
  fail "sections: $headings"
section() { sed -n "/^$1\$/,/^[A-Z][A-Z ]*\$/p" <<<"$text"; }
synopsis=$(section SYNOPSIS)
grep -q 'tessaly-cli \[options\] ADDRESS\.\.\.' <<<"$synopsis" || fail "SYNOPSIS lacks the address form"
grep -q 'tessaly-cli \[options\] -a FILE' <<<"$synopsis" || fail "SYNOPSIS lacks the batch form"
section DESCRIPTION | grep -q -- '-a FILE' && fail "the batch form is in DESCRIPTION"
for status in 0 1 2 3 4 5 130 143; do
  section 'EXIT STATUS' | grep -qE "^       $status +[^ ]" || fail "EXIT STATUS has no paragraph of its own for $status"
done
# Each option a tagged paragraph: the tag alone on its line, or followed by at
# least one space and the description with its first word capital or lower
# case, never glued to the option name by a single space of --help's column.
options=$(section OPTIONS)
while read -r option; do
  grep -qE "^       (-[A-Za-z], )?$option( [A-Z]+)?( |\$)" <<<"$options" || fail "$option has no paragraph of its own"
done < <(grep -oE '^ +(-[A-Za-z], )?--[a-z-]+' <<<"$("$program" --help)" | grep -oE -- '--[a-z-]+')
grep -qE -- '--keep-blank-lines keep' <<<"$options" && fail "--keep-blank-lines runs into its text"
examples=$(section EXAMPLES)
for example in '-o essay.txt' "-a list.txt -o '%(title)s.txt'" '| jq' '--images --open -d'; do
  grep -qF -- "$example" <<<"$examples" || fail "EXAMPLES lacks $example"
done
for variable in TESSALY_CONNECT_TO TESSALY_CA_BUNDLE TESSALY_OPEN_COMMAND LANG; do
  section ENVIRONMENT | grep -q "$variable" || fail "ENVIRONMENT lacks $variable"
done
[ "$failures" -eq 0 ] || { echo "$failures failed" >&2; exit 1; }
echo "the manual page has its sections and no warnings"
