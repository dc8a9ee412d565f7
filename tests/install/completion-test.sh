#!/usr/bin/env bash
# completion-test.sh PROGRAM COMPLETION: the bash completion offers every option
# that PROGRAM --help names, values where an option takes one, and no option
# where a value is due.
set -uo pipefail
program=$1
completion=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# shellcheck source=/dev/null
source "$completion" || { echo "cannot read $completion" >&2; exit 1; }
function=$(complete -p tessaly-cli 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
[ -n "$function" ] || { echo "the completion registers no function for tessaly-cli" >&2; exit 1; }

# Completes the last of the words given, as bash would.
complete_words() {
  COMP_WORDS=(tessaly-cli "$@")
  COMP_CWORD=$(($# ))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" tessaly-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}"
}

help=$(LC_ALL=C.UTF-8 "$program" --help) || { echo "$program --help failed" >&2; exit 1; }
# Every option named anywhere in the help, its description included: long
# ones, and short ones standing alone (-qt3 bundles three).
mapfile -t named < <(grep -oE '(^|[[:space:],(])(--[A-Za-z][-A-Za-z0-9]*|-[A-Za-z]([^-A-Za-z0-9]|$))' <<<"$help" |
  sed -E 's/^[[:space:],(]//; s/^(-[A-Za-z])[^-A-Za-z0-9]$/\1/' | sort -u)
[ ${#named[@]} -ge 10 ] || fail "only ${#named[@]} options found in --help: ${named[*]}"

all=$(complete_words -)
for option in "${named[@]}"; do
  grep -qxF -- "$option" <<<"$all" || fail "$option is not offered for -"
  grep -qxF -- "$option" <<<"$(complete_words "$option")" || fail "$option is not offered for itself"
done
# Nothing that --help does not name.
while read -r offered; do
  [ -z "$offered" ] && continue
  printf '%s\n' "${named[@]}" | grep -qxF -- "$offered" || fail "$offered is offered but not in --help"
done <<<"$all"

expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@" | sort | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "completing [$*]: got [$got], want [$want]"
}

# Flags are followed by more options, never by a value.
for flag in --keep-blank-lines --trim --images --open --no-open --force --quiet -q; do
  grep -qxF -- --trim <<<"$(complete_words "$flag" --t)" || fail "no options after $flag"
done
# Options with a value: what the value can be, and no option in its place.
expect "gbk utf-8 " --encoding ""
expect "gbk " --encoding g
expect "gbk utf-8 " --encoding = ""
expect "utf-8 " --encoding = u
expect "$(printf '%s\n' {1..20} | sort | tr '\n' ' ')" --threads ""
expect "1 10 11 12 13 14 15 16 17 18 19 " -t 1
# Handed over in counting order (shown so, since the completion asks bash not
# to sort them).
got=$(complete_words --threads "" | tr '\n' ' ')
[ "$got" = "$(echo {1..20}) " ] || fail "thread counts out of order: [$got]"
grep -q 'compopt -o nosort' "$completion" || fail "the thread counts would be sorted by bash"
expect "" --proxy -
expect "" --threads -
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/out dir" "$scratch/other"
touch "$scratch/out file"
(
  cd "$scratch" || exit 1
  got=$(complete_words --dir ou)
  [ "$got" = "out dir" ] || { echo "FAIL: --dir ou gave [$got]" >&2; exit 1; }
  got=$(complete_words -d "")
  [ "$(sort <<<"$got" | tr '\n' '|')" = "other|out dir|" ] || { echo "FAIL: -d gave [$got]" >&2; exit 1; }
  # -o names a file.
  got=$(complete_words -o "out ")
  [ "$(sort <<<"$got" | tr '\n' '|')" = "out dir|out file|" ] || { echo "FAIL: -o gave [$got]" >&2; exit 1; }
  # Any other value is a file name.
  if printf '%s\n' "${named[@]}" | grep -qxF -- --batch-file; then
    got=$(complete_words --batch-file ou)
    [ "$(sort <<<"$got" | tr '\n' '|')" = "out dir|out file|" ] ||
      { echo "FAIL: --batch-file gave [$got]" >&2; exit 1; }
  fi
) || failures=$((failures + 1))
# After -- and at the address: nothing.
expect "" -- -
expect "" ""
expect "" https

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "completion offers all ${#named[@]} options of --help"
