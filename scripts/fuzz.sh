#!/usr/bin/env bash
# Builds one fuzz target with clang, libFuzzer and the sanitizers, and runs it.
#
#   fuzz.sh TARGET [SECONDS]     60 seconds by default
#
# TARGET is sevenzip_open (the 7z open), KIND_scan (a scan as the scan page runs it) or KIND_save (a
# save as the save page runs it), KIND being zip, rar, tar, targz or sevenzip. The corpus
# (build-fuzz/corpus/TARGET) starts from seeds made by the real archivers and by fuzz_seeds; inputs
# that fail land in build-fuzz/findings/TARGET. Several targets may run at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: fuzz.sh TARGET [SECONDS]}
seconds=${2:-60}
dir=$root/build-fuzz

case "$target" in
  sevenzip_open) kind=sevenzip ;;
  zip_scan | zip_save | rar_scan | rar_save | tar_scan | tar_save | targz_scan | targz_save | \
    sevenzip_scan | sevenzip_save) kind=${target%_*} ;;
  *) echo "fuzz.sh: no target $target" >&2; exit 2 ;;
esac

"$root/scripts/deps.sh"
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DOSTREVIN_CORE_ONLY=ON -DOSTREVIN_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" --target "${target}_fuzz" fuzz_seeds

# Seeds: a small tree archived by the real tools in several ways, and what the tests' writers make.
make_seeds() {
  local corpus=$1 seeds
  seeds=$(mktemp -d)
  (
    cd "$seeds"
    mkdir -p t/d/e t/empty
    seq 1 300 >t/a.txt
    : >t/zero
    echo x >t/d/e/ü.txt
    head -c 3000 /bin/true >t/prog
    n=0
    seed() { n=$((n + 1)); cp "$1" "$corpus/seed$n"; }
    case "$kind" in
      zip)
        for opts in "" "-0" "-X" "-fz" "-fz -0" "-9"; do
          rm -f s.zip && zip -q -r $opts s.zip t && seed s.zip
        done
        zip -q -r - t | cat >s.zip && seed s.zip
        seq 1 500 | zip -q - - | cat >s.zip && seed s.zip
        "$dir/bin/fuzz_seeds" zip "$corpus"
        ;;
      rar) "$dir/bin/fuzz_seeds" rar "$corpus" ;;
      tar)
        for format in gnu ustar pax v7; do
          tar --format=$format -cf s.tar t && seed s.tar
        done
        "$dir/bin/fuzz_seeds" tar "$corpus"
        ;;
      targz)
        for format in gnu pax; do
          tar --format=$format -czf s.tgz t && seed s.tgz
        done
        gzip -c t/a.txt >s.gz && cat s.gz s.gz >s2.gz && seed s2.gz
        ;;
      sevenzip)
        for opts in "-mhc=off" "" "-ms=off -mhc=off" "-m0=lzma" "-mf=BCJ2" "-mf=BCJ -mhc=off" "-m0=copy -mhc=off"; do
          rm -f s.7z && 7z a -bd -y $opts s.7z ./t >/dev/null && seed s.7z
        done
        "$dir/bin/fuzz_seeds" 7z "$corpus"
        ;;
    esac
  ) || { rm -rf "$seeds"; echo "making seeds failed" >&2; exit 1; }
  rm -rf "$seeds"
}

corpus=$dir/corpus/$target
findings=$dir/findings/$target
mkdir -p "$corpus" "$findings"
if [ -z "$(ls -A "$corpus")" ]; then
  make_seeds "$corpus"
fi
cd "$findings"
ASAN_OPTIONS=detect_leaks=1 "$dir/bin/${target}_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=60 \
  -rss_limit_mb=2048 -print_final_stats=1 "$corpus"
