// A scan shown in the scan and preview page beside the same scan by ostrevin-scan, on a large ZIP with
// many entries, a TAR with a 16 MiB damaged stretch (one progress message per byte position there) and
// a solid 7z. The page runs offscreen, shown, exactly as the program runs it; its time runs from the
// page's creation until its scan worker has ended, and every entry is a row of its list by then.
//
//   preview_bench [SCALE]                     SCALE multiplies the sizes (1 by default)
//   preview_bench --kind zip|rar|tar|targz|7z FILE   the same comparison on an archive of your own
#include "BenchSupport.h"

#include "app/VantrelApp.h"
#include "platform/qt/Framework.h"
#include "res/ProgramResources.h"
#include "wizard/FilePreviewDlg.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint64_t MiB = 1 << 20;

struct Archive {
    const char* label;
    int kind;
    std::string path;
};

// The kind's name as ostrevin-scan takes it.
std::string ToolKind(const Archive& a) {
    return FindArchiveKind(a.kind)->toolName;
}

// The entries ostrevin-scan reports, from its closing summary.
long long ToolEntries(const Archive& a) {
    const std::string command = std::string(OSTREVIN_SCAN_TOOL) + " --kind " + ToolKind(a) + " '" + a.path +
                                "' 2>/dev/null | tail -n 1";
    FILE* out = ::popen(command.c_str(), "r");
    char line[512] = {};
    const bool read = out && std::fgets(line, sizeof line, out);
    if (out)
        ::pclose(out);
    const char* entries = read ? std::strstr(line, "\"entries\":") : nullptr;
    return entries ? std::atoll(entries + 10) : -1;
}

double ToolSeconds(const Archive& a) {
    return bench::Shell(std::string(OSTREVIN_SCAN_TOOL) + " --kind " + ToolKind(a) + " '" + a.path +
                        "' > /dev/null 2>&1");
}

// Opens the page on the archive and waits until its worker has ended; the rows it lists come back.
double PageSeconds(const Archive& a, int* rows) {
    CVantrelApp* app = VantrelApp();
    app->m_nArchiveType = a.kind;
    app->m_strSourceFile = CString::FromUtf8(a.path);
    const bench::QuietOutput quiet;
    double seconds = 0;
    CTandryFilePreviewDlg page(nullptr);
    seconds = bench::SecondsOf([&] {
        page.Create(IDD_FILE_PREVIEW, nullptr);
        page.ShowWindow(SW_SHOW);
        while (page.IsScanWorkerRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    });
    *rows = static_cast<int>(page.SendDlgItemMessage(IDC_LIST_ENTRIES, LVM_GETITEMCOUNT));
    page.DestroyWindow();
    return seconds;
}

void Compare(const Archive& a) {
    const long long expected = ToolEntries(a); // also brings the file into the page cache
    const double tool = bench::BestOf(5, [&] { return ToolSeconds(a); });
    int rows = 0;
    const double page = bench::BestOf(5, [&] { return PageSeconds(a, &rows); });
    bench::PrintComparison(std::string("page scan of ") + a.label, page, "ostrevin-scan", tool);
    std::printf("    %.1f MiB, %d rows in the page, %lld entries from ostrevin-scan%s\n",
                static_cast<double>(bench::FileSize(a.path)) / MiB, rows, expected,
                rows == expected ? "" : "  MISMATCH");
}

// count files of about `size` bytes each under folder, text or random, in subfolders of 500.
void MakeFiles(const bench::ScratchFolder& scratch, const std::string& folder, long count, long size,
               bool text, std::uint64_t seed) {
    for (long i = 0; i < count; ++i) {
        const std::string sub = folder + "/d" + std::to_string(i / 500);
        if (i % 500 == 0)
            bench::Shell("mkdir -p " + sub);
        bench::WriteGenerated(scratch / (sub + "/f" + std::to_string(i) + (i % 3 ? ".txt" : ".dat")),
                              static_cast<std::uint64_t>(size / 2 + (i * 7919) % size), seed + i, text);
    }
}

// The page's own run: the program's resources, a framework session offscreen and the application
// object, with failures printed rather than asked about.
void CompareInPage(int argc, char** argv, const std::vector<Archive>& archives) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    AfxSetResourceModule(res::ProgramResources());
    int qtArgc = std::min(argc, 1);
    platform::qt::FrameworkSession session(qtArgc, argv);
    CVantrelApp app;
    platform::SetMessageBoxPresenter(&platform::PrintingPresenter);
    for (const Archive& a : archives)
        Compare(a);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--kind") {
        const ArchiveKind* kind = FindArchiveKindByName(argv[2]);
        char* real = ::realpath(argv[3], nullptr); // before the scratch folder becomes the current one
        if (!kind || !real) {
            std::fprintf(stderr,
                         "usage: preview_bench [SCALE] | preview_bench --kind zip|rar|tar|targz|7z FILE\n");
            return 2;
        }
        const Archive given{"the archive given", kind->type, real};
        std::free(real);
        bench::ScratchFolder scratch;
        ::setenv("TMPDIR", scratch.path().c_str(), 1);
        CompareInPage(argc, argv, {given});
        return 0;
    }
    bench::ScratchFolder scratch;
    ::setenv("TMPDIR", scratch.path().c_str(), 1); // the page's working folder stays in the scratch folder
    const long scale = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1;

    std::printf("generating archives in %s\n", scratch.path().c_str());
    MakeFiles(scratch, "zip", 40000 * scale, 1500, true, 1);
    MakeFiles(scratch, "zip/big", 8 * scale, 8 * MiB, false, 100000);
    bench::Shell("cd zip && zip -q -r -1 ../many.zip . && cd .. && rm -rf zip");
    MakeFiles(scratch, "tar", 2000 * scale, 64000, false, 200000);
    bench::Shell("tar -cf damaged.tar tar && rm -rf tar");
    bench::Damage(scratch / "damaged.tar", bench::FileSize(scratch / "damaged.tar") / 3, 16 * MiB, 77);
    MakeFiles(scratch, "7z", 20000 * scale, 3000, true, 300000);
    bench::Shell("cd 7z && 7z a -bd -ms=on -mx=1 ../solid.7z . > /dev/null && cd .. && rm -rf 7z");

    CompareInPage(argc, argv,
                  {{"a ZIP of many entries", ArchiveZip, scratch / "many.zip"},
                   {"a TAR, 16 MiB damaged", ArchiveTar, scratch / "damaged.tar"},
                   {"a solid 7z", ArchiveSevenZip, scratch / "solid.7z"}});
    return 0;
}
