#!/usr/bin/env bash
# Installs what is missing, builds the program (and only what it needs) and starts it. The tests and
# benchmarks are left to scripts/test.sh, which builds them in the same build tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build" --target ostrevin
exec "$root/build/bin/ostrevin" "$@"
