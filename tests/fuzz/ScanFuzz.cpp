// Fuzz target: scans arbitrary bytes with the engine of one archive kind, as the scan page does, and
// checks what the engine reports: listed sizes are never negative, progress lies between 0 and 1000,
// a scan that ran to its end sends 1000 last, and nothing is written outside the working folder,
// which is emptied after each input.
#include "FuzzTarget.h"
#include "support/TestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzzing;
    const std::string archive = WriteArchive(data, size);
    testing_support::ScanOptions options;
    options.workDir = RunFolder() + "/work";
    const testing_support::ScanCapture scan =
        testing_support::CaptureScan(TargetKind().type, archive, options);

    for (const testing_support::CapturedEntry& entry : scan.entries)
        Require(entry.compressed >= 0 && entry.uncompressed >= 0, "listed sizes are never negative");
    for (const long long permille : scan.progress)
        Require(permille >= 0 && permille <= 1000, "progress lies between 0 and 1000");
    if (scan.result)
        Require(!scan.progress.empty() && scan.progress.back() == 1000,
                "a scan that ran to its end sends 1000 last");
    RequireOnly(RunFolder(), {"dest", "in", "work"});
    EmptyFolder(options.workDir);
    return 0;
}
