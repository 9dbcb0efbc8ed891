// TAR scan speed beside "cat" of the same file: a large intact archive, where the walk jumps over the
// data, and the same archive with a 16 MiB damaged stretch, which the walk crosses one byte position
// at a time (a block judged and a progress message at each).
//
//   tar_bench [MiB]     size of the archive, 256 by default
#include "BenchSupport.h"

#include "app/VantrelApp.h"
#include "engines/ScanRunner.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::uint64_t MiB = 1 << 20;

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

void Compare(const bench::ScratchFolder& scratch, const std::string& name) {
    const std::string path = scratch / name;
    bench::Shell("cat " + name + " > /dev/null"); // both runs start from a warm cache
    const double cat = bench::Shell("cat " + name + " > /dev/null");
    bench::CountingReceiver receiver;
    ScanRequest request;
    request.archiveType = ArchiveTar;
    request.path = path;
    request.notify = receiver.GetSafeHwnd();
    BOOL result = FALSE;
    VantrelApp()->m_bRunning = 1;
    const double scan = bench::SecondsOf([&] { result = RunScan(request); });
    bench::PrintComparison("tar scan of " + name, scan, "cat", cat);
    std::printf("    %.1f MiB, result %d, %lld entries, %lld progress messages\n",
                static_cast<double>(bench::FileSize(path)) / MiB, result, receiver.entries,
                receiver.progressMessages);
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
    bench::Damage(scratch / "damaged.tar", bench::FileSize(scratch / "damaged.tar") / 3, 16 * MiB, 77);

    Compare(scratch, "intact.tar");
    Compare(scratch, "damaged.tar");
    return 0;
}
