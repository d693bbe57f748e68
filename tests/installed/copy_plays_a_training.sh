#!/bin/sh
# An installed app is its folder alone: a copy of the build's app folder, in a place that knows
# nothing of the build or the source tree and with none of the developer's KAVRO_* variables,
# plays a training with its bells and hit sounds.
#
#   copy_plays_a_training.sh APP_FOLDER
set -eu
app="$1"
work=$(mktemp -d "${TMPDIR:-/tmp}/kavro-installed-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cp -R "$app" "$work/kavro"
cd "$work"
# The generated files of the build point nowhere: what the app needs must come from its folder.
env -i PATH="/usr/bin:/bin" HOME="$work" ASAN_OPTIONS="${ASAN_OPTIONS:-}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" KAVRO_GENERATED="$work/no-build-tree" \
    ./kavro/kavro --headless --play k601 --music edm --no-warmup --no-cooldown \
    --round 20 --rest 5 --at 28:quit --data-dir "$work/data" --seed 1 \
    >"$work/out.jsonl" 2>"$work/err.log" || {
  echo "kavro failed:"; cat "$work/err.log"; exit 1; }
fail=0
for event in bell hit; do
  if ! grep -q "\"event\":\"$event\"" "$work/out.jsonl"; then
    echo "no $event in the training"; fail=1
  fi
done
# The movements came from the copied clips and the music from the copied packs.
grep -q '"event":"strike"' "$work/out.jsonl" || { echo "the coach never struck"; fail=1; }
grep -q '"event":"music"' "$work/out.jsonl" || { echo "no music"; fail=1; }
if [ "$fail" -ne 0 ]; then
  echo "--- output"; head -c 4000 "$work/out.jsonl"; echo "--- log"; tail -n 40 "$work/err.log"
fi
exit "$fail"
