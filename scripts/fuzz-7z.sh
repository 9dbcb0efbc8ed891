#!/usr/bin/env bash
# Builds the 7z open fuzz target with clang and libFuzzer and runs it. Usage: fuzz-7z.sh [SECONDS]
# Seeds are archives made by 7z; findings land in build-fuzz/findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
dir=$root/build-fuzz

"$root/scripts/deps.sh"
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DOSTREVIN_CORE_ONLY=ON -DOSTREVIN_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" --target sevenzip_open_fuzz

corpus=$dir/corpus
mkdir -p "$corpus" "$dir/findings"
if [ -z "$(ls -A "$corpus")" ]; then
  seeds=$(mktemp -d)
  trap 'rm -rf "$seeds"' EXIT
  n=0
  (cd "$seeds" && mkdir -p t/d/e && seq 1 300 >t/a.txt && : >t/empty && echo x >t/d/e/ü.txt &&
    cp /bin/true t/prog &&
    for opts in "-mhc=off" "" "-ms=off -mhc=off" "-m0=lzma" "-mf=BCJ2" "-mf=BCJ -mhc=off" "-m0=copy -mhc=off"; do
      n=$((n + 1)); 7z a -bd -y $opts "$corpus/seed$n.7z" ./t >/dev/null
    done) || { echo "making seeds failed" >&2; exit 1; }
fi
cd "$dir/findings"
ASAN_OPTIONS=detect_leaks=1 "$dir/bin/sevenzip_open_fuzz" -max_total_time="$seconds" -max_len=65536 \
  -rss_limit_mb=2048 -print_final_stats=1 "$corpus"
