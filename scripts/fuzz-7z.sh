#!/usr/bin/env bash
# Runs the 7z open fuzz target. Usage: fuzz-7z.sh [SECONDS]; scripts/fuzz.sh runs every target.
exec "$(dirname "$0")/fuzz.sh" sevenzip_open "$@"
