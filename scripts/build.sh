#!/usr/bin/env bash
# Configures and builds one build tree: every target, or only those named with --target and what they
# need. Usage: build.sh [DIR] [--target NAME]... [cmake options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true

targets=()
options=()
while (($# > 0)); do
  if [ "$1" = --target ] && (($# > 1)); then
    targets+=("$2")
    shift 2
  else
    options+=("$1")
    shift
  fi
done

if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "${options[@]}" >/dev/null
fi
if ((${#targets[@]} > 0)); then
  cmake --build "$dir" --target "${targets[@]}" -- -j"$(nproc)"
else
  cmake --build "$dir" -- -j"$(nproc)"
fi
