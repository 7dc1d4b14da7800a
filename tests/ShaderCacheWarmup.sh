#!/usr/bin/env bash
# The test run's warm-up: one headless run of the game into the demo level compiles the shaders of the menus and
# the level, and its shader cache is kept for the tests that run the whole game (tests/GameFolder.h), so they do
# not each compile every shader again.
#   bash tests/ShaderCacheWarmup.sh KORVANE DATA_FOLDER OUTPUT_FILE [SEED_FILE]
# With SEED_FILE, a cache another build's warm-up wrote, that cache is taken when it is there and the game not run.
set -euo pipefail
korvane=$1
data=$2
output=$3
seed=${4:-}
# The cache is copied beside the output and renamed over it: a reader never sees half a file.
publish() {
  mkdir -p "$(dirname "$output")"
  cp "$1" "$output.part"
  mv "$output.part" "$output"
}
if [ -n "$seed" ] && [ -s "$seed" ]; then
  publish "$seed"
  echo "shader cache taken from $seed"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/game" "$work/home"
mkdir -m 700 "$work/run"
# The game reads its data beside its executable. A copy with the files' times (the cache records its sources'),
# so the level's collision caches are written there and not into the repository. The caches a game run writes
# beside its data stay out of it (as in tests/GameFolder.h): a game running on the repository's data meanwhile may
# be replacing them.
mkdir "$work/game/data"
(cd "$data" && find . -type f ! -name '*.mopp' ! -name '*.rainmap' ! -name '*.qls' \
  -exec cp --parents --preserve=timestamps -t "$work/game/data" {} +)
ln "$korvane" "$work/game/korvane" 2>/dev/null || cp "$korvane" "$work/game/korvane"
printf 'g_autopause_enabled 0\nstart_level 1\n' >"$work/game/autoexec.cfg"
# 600 frames reach the level's continue prompt in every build; the shutdown writes the cache.
if ! (cd "$work/game" && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DOCUMENTS_DIR HOME="$work/home" \
  XDG_RUNTIME_DIR="$work/run" TMPDIR="$work" IQ_PLATFORM=headless IQ_MAX_FRAMES=600 ./korvane \
  >/dev/null 2>"$work/err.txt"); then
  cat "$work/err.txt" >&2
  exit 1
fi
cache="$work/home/Documents/Korvane Redline/cache/cache.bin"
if [ ! -s "$cache" ]; then
  echo "the warm-up run wrote no shader cache ($cache)" >&2
  exit 1
fi
publish "$cache"
