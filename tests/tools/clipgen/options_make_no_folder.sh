#!/bin/sh
# clipgen writes its clips into the folder named by its first argument; an option it does not
# know, or one short of its arguments, must be refused, not taken for that folder.
set -u
clipgen="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail=0
"$clipgen" --help > help.txt 2>&1 || { echo "--help failed"; fail=1; }
grep -q usage help.txt || { echo "--help printed no usage"; fail=1; }
for args in "--bogus" "--sheet" "--trace JAB"; do
  # shellcheck disable=SC2086
  if "$clipgen" $args > out.txt 2>&1; then
    echo "clipgen $args succeeded"
    fail=1
  fi
done
for f in -- --*; do
  [ -e "$f" ] && { echo "a folder named $f was made"; fail=1; }
done
exit $fail
