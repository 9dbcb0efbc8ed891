#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"
if [ ! -x "$root/build/bin/ostrevin" ]; then
  echo "The windows of the program are not built yet; build/bin/ostrevin-scan scans an archive from the command line."
  exit 0
fi
exec "$root/build/bin/ostrevin" "$@"
