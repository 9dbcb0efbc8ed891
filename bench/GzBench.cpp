// Speed of the TAR.GZ step in MB/s of input beside "gzip -dc" of the same file: a large intact
// .tar.gz, and the same file with a damaged stretch, which the step crosses by trying a fresh
// inflater at every byte until one decodes again.
//
//   gz_bench [MiB]      size of the TAR before compression, 128 by default
#include "BenchSupport.h"

#include "app/VantrelApp.h"
#include "engines/Tar.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t kDamage = 64 * 1024;

// Text files that compress well between random ones that do not, each larger than the 32 KiB window.
void MakeTree(const bench::ScratchFolder& scratch, std::uint64_t total) {
    bench::Shell("mkdir tree");
    std::uint64_t written = 0;
    for (std::uint64_t i = 0; written < total; ++i) {
        const std::uint64_t size = 200000 + (i * 7919) % 2000000;
        bench::WriteGenerated(scratch / ("tree/f" + std::to_string(i)), size, i + 1, i % 3 != 0);
        written += size;
    }
}

void Compare(const bench::ScratchFolder& scratch, const std::string& name) {
    const std::string path = scratch / name;
    const double input = static_cast<double>(bench::FileSize(path));
    bench::Shell("cat " + name + " > /dev/null");
    // gzip stops at the damage, with an error status; its time up to there is still the reference.
    const double gzip = bench::Shell("gzip -dc " + name + " > reference.tar 2>/dev/null || true");

    bench::CountingReceiver receiver;
    tar engine;
    engine.m_hWndNotify = receiver.GetSafeHwnd();
    BOOL result = FALSE;
    VantrelApp()->m_bRunning = 1;
    const CString tarPath = CString::FromUtf8(scratch / "step.tar");
    const double step =
        bench::SecondsOf([&] { result = tar::GzToTar(&engine, CString::FromUtf8(path), tarPath); });
    bench::PrintComparison("GZ step on " + name, step, "gzip -dc", gzip);
    std::printf("    %.1f MiB in: step %.1f MB/s, gzip -dc %.1f MB/s; result %d, %lld progress messages, "
                "%.1f MiB out (gzip -dc %.1f MiB)\n",
                input / MiB, input / step / 1e6, input / gzip / 1e6, result, receiver.progressMessages,
                static_cast<double>(bench::FileSize(scratch / "step.tar")) / MiB,
                static_cast<double>(bench::FileSize(scratch / "reference.tar")) / MiB);
}

} // namespace

int main(int argc, char** argv) {
    CVantrelApp app;
    const std::uint64_t total = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 128) * MiB;
    bench::ScratchFolder scratch;
    std::printf("generating a .tar.gz of about %llu MiB of TAR in %s\n",
                static_cast<unsigned long long>(total / MiB), scratch.path().c_str());
    MakeTree(scratch, total);
    bench::Shell("tar -czf intact.tgz tree && cp intact.tgz damaged.tgz && rm -rf tree");
    bench::Damage(scratch / "damaged.tgz", bench::FileSize(scratch / "damaged.tgz") / 2, kDamage, 77);

    Compare(scratch, "intact.tgz");
    Compare(scratch, "damaged.tgz");
    return 0;
}
