// ostrevin-scan: runs one scan engine on one file without windows, as the scan worker would, and
// prints what the engine reports as JSON Lines. A developer tool for tests and benchmarks.
//
//   ostrevin-scan --kind zip|rar|tar|targz|7z [--range START END] [--workdir DIR [--keep-tar]]
//                 [--progress] [--stop-after N] FILE
//
// One line per entry {"entry":NAME,"compressed":C,"uncompressed":U}, one per progress message with
// --progress {"progress":P}, and last {"result":R,"entries":N,"progress_messages":M,"last_progress":P}.
// Exit status 0 whenever the scan ran, 2 for bad usage.
//
// A TAR.GZ scan decompresses the archive into a new Tmp*.tar file in the working folder; the tool
// removes that file when it ends, whatever the scan's result, unless --keep-tar asks to keep it. Only
// that file goes: whatever else the folder holds stays. SIGINT, SIGTERM and SIGHUP stop the scan as a
// confirmed Stop would; what the tool made goes as after any scan, and it then ends by that signal,
// without the last line. A second such signal ends it at once.
#include "app/VantrelApp.h"
#include "engines/EngineFrame.h"
#include "engines/ScanRunner.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

int Usage(const char* why) {
    std::fprintf(stderr, "ostrevin-scan: %s\n", why);
    std::fprintf(stderr, "usage: ostrevin-scan --kind zip|rar|tar|targz|7z [--range START END] "
                         "[--workdir DIR [--keep-tar]] [--progress] [--stop-after N] FILE\n");
    return 2;
}

std::optional<long long> ParseInteger(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != 0)
        return std::nullopt;
    return value;
}

std::string JsonString(const std::string& utf8) {
    std::string out = "\"";
    for (const unsigned char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Receives the engine's messages as the scan and preview page would, and prints them.
class ScanPrinter : public CWnd {
public:
    FILE* out = stdout;
    bool printProgress = false;
    long long stopAfter = -1;
    long long entries = 0;
    long long progressMessages = 0;
    std::optional<long long> lastProgress;

    LRESULT OnAddRecoveredEntry(WPARAM wParam, LPARAM) {
        const auto* info = reinterpret_cast<const RecoveredFileInfo*>(wParam);
        std::fprintf(out, "{\"entry\":%s,\"compressed\":%lld,\"uncompressed\":%lld}\n",
                    JsonString(info->m_strFileName.ToUtf8()).c_str(), static_cast<long long>(info->m_nCompressedSize),
                    static_cast<long long>(info->m_nUncompressedSize));
        ++entries;
        CountMessage();
        return 0;
    }

    LRESULT OnScanProgress(WPARAM wParam, LPARAM) {
        const long long value = static_cast<int>(wParam);
        if (printProgress)
            std::fprintf(out, "{\"progress\":%lld}\n", value);
        ++progressMessages;
        lastProgress = value;
        CountMessage();
        return 0;
    }

    DECLARE_MESSAGE_MAP()

private:
    void CountMessage() {
        if (stopAfter >= 0 && entries + progressMessages == stopAfter)
            VantrelApp()->m_bRunning = 0; // as a confirmed Stop would
    }
};

BEGIN_MESSAGE_MAP(ScanPrinter, CWnd)
ON_MESSAGE(WM_ADD_RECOVERED_ENTRY, OnAddRecoveredEntry)
ON_MESSAGE(WM_SCAN_PROGRESS, OnScanProgress)
END_MESSAGE_MAP()

// The signal that asked the tool to end, 0 while none did, and the busy flag its handler clears.
volatile std::sig_atomic_t endingSignal = 0;
std::atomic<int>* busyFlag = nullptr;

void OnEndingSignal(int signal) {
    endingSignal = signal;
    busyFlag->store(0); // as a confirmed Stop would; lock-free, so safe here
}

// The signals that end the tool stop the scan first, so that what it wrote can be removed; a signal
// that was ignored when the tool started stays ignored. The handler gives way to the default at once,
// so a second signal ends the tool where it stands.
void StopOnEndingSignals(std::atomic<int>& busy) {
    busyFlag = &busy;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction was {};
        if (::sigaction(signal, nullptr, &was) != 0 || was.sa_handler == SIG_IGN)
            continue;
        struct sigaction stop {};
        stop.sa_handler = OnEndingSignal;
        sigemptyset(&stop.sa_mask);
        stop.sa_flags = SA_RESETHAND | SA_RESTART;
        ::sigaction(signal, &stop, nullptr);
    }
}

} // namespace

int main(int argc, char** argv) {
    CVantrelApp app;
    ScanRequest request;
    ScanPrinter printer;
    std::string kind;
    bool keepTar = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--kind" && i + 1 < argc) {
            kind = argv[++i];
        } else if (arg == "--range" && i + 2 < argc) {
            const auto start = ParseInteger(argv[++i]);
            const auto end = ParseInteger(argv[++i]);
            if (!start || !end)
                return Usage("--range takes two whole numbers");
            request.rangeStart = *start;
            request.rangeEnd = *end;
        } else if (arg == "--workdir" && i + 1 < argc) {
            request.workDir = argv[++i];
        } else if (arg == "--keep-tar") {
            keepTar = true;
        } else if (arg == "--progress") {
            printer.printProgress = true;
        } else if (arg == "--stop-after" && i + 1 < argc) {
            const auto n = ParseInteger(argv[++i]);
            if (!n || *n < 0)
                return Usage("--stop-after takes a whole number from 0");
            printer.stopAfter = *n;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return Usage(("unknown option " + arg).c_str());
        } else if (request.path.empty()) {
            request.path = arg;
        } else {
            return Usage("only one FILE");
        }
    }
    if (kind.empty())
        return Usage("--kind is required");
    if (request.path.empty())
        return Usage("FILE is required");
    if (keepTar && request.workDir.empty())
        return Usage("--keep-tar needs --workdir");
    const ArchiveKind* archiveKind = FindArchiveKindByName(kind);
    if (!archiveKind)
        return Usage(("unknown kind " + kind).c_str());

    printer.CreateMessageWindow();
    app.m_bRunning = printer.stopAfter == 0 ? 0 : 1;
    StopOnEndingSignals(app.m_bRunning);
    request.archiveType = archiveKind->type;
    request.notify = printer.GetSafeHwnd();
    // A fresh private working folder when none is given; it goes again when the scan is done.
    std::string ownWorkDir;
    if (request.workDir.empty()) {
        ownWorkDir = MakePrivateFolder();
        if (ownWorkDir.empty())
            return Usage("cannot create a working folder");
        request.workDir = ownWorkDir;
    }
    // Engines may write text of their own to standard output (the 7z engine names each entry); it goes
    // to standard error, so that standard output carries only the JSON Lines.
    std::fflush(stdout);
    const int jsonFd = ::dup(STDOUT_FILENO);
    printer.out = jsonFd >= 0 ? ::fdopen(jsonFd, "w") : nullptr;
    if (!printer.out || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return Usage("cannot set up standard output");
    std::string scannedPath;
    const BOOL result = RunScan(request, &scannedPath);
    // A scanned file other than the archive is the TAR the scan decompressed.
    if (!keepTar && !scannedPath.empty() && scannedPath != request.path)
        ::unlink(scannedPath.c_str());
    if (!ownWorkDir.empty())
        RemoveFolderTree(ownWorkDir);
    if (endingSignal != 0) {
        std::fflush(printer.out);
        std::signal(endingSignal, SIG_DFL);
        std::raise(endingSignal);
    }

    std::string last = printer.lastProgress ? std::to_string(*printer.lastProgress) : "null";
    std::fflush(stdout);
    std::fprintf(printer.out, "{\"result\":%d,\"entries\":%lld,\"progress_messages\":%lld,\"last_progress\":%s}\n", result,
                printer.entries, printer.progressMessages, last.c_str());
    return 0;
}
