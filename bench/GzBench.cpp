// Speed of the TAR.GZ step in MB/s of input beside "gzip -dc" and "cat" of the same file: a large
// intact .tar.gz, and the same file with a 64 MiB damaged stretch, which the step crosses by trying an
// inflater at every byte position until one decodes again. The crossing speed is the stretch's size
// over the time the damaged file takes beyond the intact one.
//
//   gz_bench [MiB]      size of the TAR before compression, 192 by default
#include "BenchSupport.h"

#include "app/VantrelApp.h"
#include "engines/Tar.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t kDamage = 64 * MiB;
constexpr int kRuns = 3;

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

struct StepFigures {
    double seconds = 0;
    BOOL result = FALSE;
    long long progressMessages = 0;
};

StepFigures RunStep(const bench::ScratchFolder& scratch, const std::string& name) {
    StepFigures best;
    best.seconds = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        bench::CountingReceiver receiver;
        tar engine;
        engine.m_hWndNotify = receiver.GetSafeHwnd();
        BOOL result = FALSE;
        VantrelApp()->m_bRunning = 1;
        const CString gzPath = CString::FromUtf8(scratch / name);
        const CString tarPath = CString::FromUtf8(scratch / "step.tar");
        const double seconds = bench::SecondsOf([&] { result = tar::GzToTar(&engine, gzPath, tarPath); });
        if (seconds < best.seconds)
            best = {seconds, result, receiver.progressMessages};
    }
    return best;
}

// The step's best time on the file, printed beside the reference tools'.
double Compare(const bench::ScratchFolder& scratch, const std::string& name) {
    const double input = static_cast<double>(bench::FileSize(scratch / name));
    bench::Shell("cat " + name + " > /dev/null"); // every run starts from a warm cache
    const double cat = bench::BestOf(kRuns, [&] { return bench::Shell("cat " + name + " > /dev/null"); });
    // gzip stops at the damage, with an error status; its time up to there is still the reference.
    const double gzip = bench::BestOf(
        kRuns, [&] { return bench::Shell("gzip -dc " + name + " > reference.tar 2>/dev/null || true"); });
    const StepFigures step = RunStep(scratch, name);

    bench::PrintComparison("GZ step on " + name, step.seconds, "gzip -dc", gzip);
    bench::PrintComparison("GZ step on " + name, step.seconds, "cat", cat);
    std::printf(
        "    %.1f MiB in: step %.1f MB/s, gzip -dc %.1f MB/s, cat %.1f MB/s; result %d, %lld progress "
        "messages, %.1f MiB out (gzip -dc %.1f MiB)\n",
        input / MiB, input / step.seconds / 1e6, input / gzip / 1e6, input / cat / 1e6, step.result,
        step.progressMessages, static_cast<double>(bench::FileSize(scratch / "step.tar")) / MiB,
        static_cast<double>(bench::FileSize(scratch / "reference.tar")) / MiB);
    return step.seconds;
}

} // namespace

int main(int argc, char** argv) {
    CVantrelApp app;
    const std::uint64_t total = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 192) * MiB;
    bench::ScratchFolder scratch;
    std::printf("generating a .tar.gz of about %llu MiB of TAR in %s\n",
                static_cast<unsigned long long>(total / MiB), scratch.path().c_str());
    MakeTree(scratch, total);
    bench::Shell("tar -czf intact.tgz tree && cp intact.tgz damaged.tgz && rm -rf tree");
    const auto length = static_cast<std::uint64_t>(bench::FileSize(scratch / "damaged.tgz"));
    const std::uint64_t damage = std::min(kDamage, length - length / 8);
    bench::Damage(scratch / "damaged.tgz", length / 16, damage, 77);

    const double intact = Compare(scratch, "intact.tgz");
    const double damaged = Compare(scratch, "damaged.tgz");
    bench::PrintCrossing(damage, damaged, intact);
    return 0;
}
