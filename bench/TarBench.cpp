// TAR scan speed beside "cat" of the same file: a large intact archive, where the walk jumps over the
// data, and the same archive with a 64 MiB damaged stretch, which the walk crosses one byte position
// at a time (a block judged and a progress message at each). The crossing speed is the stretch's size
// over the time the damaged archive takes beyond the intact one.
//
//   tar_bench [MiB]     size of the archive, 256 by default
#include "BenchSupport.h"

#include "app/VantrelApp.h"
#include "engines/ScanRunner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t kDamage = 64 * MiB;
constexpr int kRuns = 3;

// Files of every size class until the tree holds about total bytes: large and medium ones, random and
// text, and many small ones.
void MakeTree(const bench::ScratchFolder& scratch, std::uint64_t total) {
    bench::Shell("mkdir -p tree/large tree/medium tree/small");
    std::uint64_t written = 0;
    std::uint64_t seed = 1;
    for (int i = 0; written < total / 2; ++i, ++seed) {
        const std::uint64_t size = 4 * MiB + seed * 4099;
        bench::WriteGenerated(scratch / ("tree/large/f" + std::to_string(i)), size, seed, i % 2 == 0);
        written += size;
    }
    for (int i = 0; written < total * 9 / 10; ++i, ++seed) {
        const std::uint64_t size = 100000 + (seed * 7919) % 400000;
        bench::WriteGenerated(scratch / ("tree/medium/f" + std::to_string(i)), size, seed, i % 3 == 0);
        written += size;
    }
    for (int i = 0; written < total; ++i, ++seed) {
        const std::uint64_t size = 1 + (seed * 131) % 16000;
        bench::WriteGenerated(scratch / ("tree/small/f" + std::to_string(i)), size, seed, true);
        written += size;
    }
}

// The scan's best time on the archive, printed beside cat's.
double Compare(const bench::ScratchFolder& scratch, const std::string& name) {
    const std::string path = scratch / name;
    bench::Shell("cat " + name + " > /dev/null"); // every run starts from a warm cache
    const double cat = bench::BestOf(kRuns, [&] { return bench::Shell("cat " + name + " > /dev/null"); });
    bench::ScanFigures best;
    best.seconds = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        const bench::ScanFigures figures = bench::ScanFile(ArchiveTar, path);
        if (figures.seconds < best.seconds)
            best = figures;
    }
    const double bytes = static_cast<double>(bench::FileSize(path));
    bench::PrintComparison("tar scan of " + name, best.seconds, "cat", cat);
    std::printf(
        "    %.1f MiB: scan %.1f MB/s, cat %.1f MB/s; result %d, %lld entries, %lld progress messages\n",
        bytes / MiB, bytes / best.seconds / 1e6, bytes / cat / 1e6, best.result, best.entries,
        best.progressMessages);
    return best.seconds;
}

} // namespace

int main(int argc, char** argv) {
    CVantrelApp app;
    const std::uint64_t total = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256) * MiB;
    bench::ScratchFolder scratch;
    std::printf("generating a TAR of about %llu MiB in %s\n", static_cast<unsigned long long>(total / MiB),
                scratch.path().c_str());
    MakeTree(scratch, total);
    bench::Shell("tar -cf intact.tar tree && cp intact.tar damaged.tar && rm -rf tree");
    const auto length = static_cast<std::uint64_t>(bench::FileSize(scratch / "damaged.tar"));
    const std::uint64_t damage = std::min(kDamage, length / 2);
    bench::Damage(scratch / "damaged.tar", length / 3, damage, 77);

    const double intact = Compare(scratch, "intact.tar");
    const double damaged = Compare(scratch, "damaged.tar");
    bench::PrintCrossing(damage, damaged, intact);
    return 0;
}
