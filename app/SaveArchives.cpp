/*
 * Writes repaired copies of archives. SaveRepairedArchive checks that the source opens for
 * reading, creates a hidden temporary file in the destination, and adds a gzip layer over the file
 * output when the kind asks for one. While RunScan runs, it installs the kind's repair writer as
 * the recovered-entry observer, so entries are written as the engine finds them. Afterwards it
 * finishes and flushes the output and gives it a free final name; every failure closes and unlinks
 * the temporary. RunSaveJob repeats this for each source, and SaveSummary turns the outcomes into
 * text.
 */
#include "SaveArchives.h"

#include "VantrelApp.h"
#include "engines/Repair.h"
#include "engines/ScanRunner.h"
#include "platform/core/Paths.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's file-creation mask, read without changing it (umask() would change it for every
// thread for a moment); 022 when the kernel does not tell.
mode_t CurrentUmask() {
    // The mask appears on a "Umask:" line. The literal prefix in the sscanf format matches only
    // that line, so every other line is skipped.
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 0;
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                std::fclose(status);
                return static_cast<mode_t>(mask);
            }
        }
        std::fclose(status);
    }
    // Reached when the file cannot be opened or has no Umask line.
    return 022;
}

// The name without the first of the endings it carries, case ignored; empty when it carries none.
std::string WithoutEnding(const std::string& name, const std::array<const char*, 3>& endings) {
    // Endings are tried in array order, so a longer ending such as ".tar.gz" must come before a
    // shorter one it contains. Null slots let a kind list fewer than three.
    for (const char* ext : endings) {
        if (!ext)
            continue;
        const std::size_t n = std::strlen(ext);
        // The strict > keeps a name that is only the ending, such as ".zip", from giving an empty
        // stem. An empty result is reserved for "nothing matched".
        if (name.size() > n && strcasecmp(name.c_str() + name.size() - n, ext) == 0)
            return name.substr(0, name.size() - n);
    }
    return {};
}

// Why an output cannot be written.
std::string WriteReason(int err) {
    // Full-disk and quota errors share one phrase, and so do the permission and read-only errors.
    // Any other code uses the system's text.
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return "disk full";
    case EACCES:
    case EPERM:
    case EROFS:
        return "no permission to write";
    default:
        return std::strerror(err);
    }
}

// Why a source archive cannot be opened.
std::string ReadReason(int err) {
    switch (err) {
    case ENOENT:
        return "the file does not exist";
    case EACCES:
    case EPERM:
        return "no permission to read it";
    case ENXIO: // how a FIFO, a device or a socket is refused
        return "it is not a regular file";
    // An error code of 0 says nothing about the cause, so a generic phrase stands in for it.
    case 0:
        return "it cannot be opened";
    default:
        return std::string("it cannot be opened (") + std::strerror(err) + ")";
    }
}

// A TAR.GZ archive decompressed into a working folder that filled up.
constexpr const char* kWorkFolderFull = "the working folder is full";
// This is the detail of a saved archive: the output exists but holds only what was read before the
// folder filled.
constexpr const char* kWorkFolderFullCutShort =
    "the working folder is full: only part of the archive was read";

// Used for errors thrown while finishing. The framework's own disk-full cause is checked first,
// then the OS error, then a generic phrase when there is no OS error.
std::string FileReason(const CFileException& e) {
    if (e.m_cause == CFileException::diskFull)
        return "disk full";
    return e.m_lOsError ? WriteReason(e.m_lOsError) : "cannot be written";
}

// Gives the finished temporary file its final name, never replacing what stands there.
std::string MoveIntoPlace(const std::string& temporary, const std::string& folder, const std::string& stem,
                          const std::string& extension) {
    // Tries "stem.ext", then "stem (2).ext", up to "stem (9999).ext". RENAME_NOREPLACE makes the
    // test and the rename one step, so a file created meanwhile under that name is not replaced.
    for (int n = 1; n < 10000; ++n) {
        const std::string name = stem + (n == 1 ? "" : " (" + std::to_string(n) + ")") + extension;
        const std::string path = platform::JoinPath(folder, name);
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
            return path;
        // EINVAL or ENOSYS means the no-replace flag is not supported. LinkIntoPlace then tries
        // the same name another way and reports a taken name as EEXIST, so the loop moves on.
        if ((errno == EINVAL || errno == ENOSYS) && LinkIntoPlace(temporary, path))
            return path;
        // Only a taken name moves on to the next number. Any other error ends the attempt with
        // errno still set, which the caller passes to WriteReason.
        if (errno != EEXIST)
            return {};
    }
    // All 9999 names were taken; errno still holds EEXIST from the last try.
    return {};
}

// Passes a scan's progress on only when its permille changes, and keeps its entries: an engine that
// crosses a damaged stretch reports its place at every byte, and each message to a window of another
// thread waits for that thread.
class ProgressRelay : public CWnd {
public:
    // Without a target no window is created, so Receiver() returns the uncreated null m_hWnd and
    // the scan gets no window to report to.
    explicit ProgressRelay(HWND target) : m_target(target) {
        if (m_target)
            CreateMessageWindow();
    }
    HWND Receiver() const { return m_hWnd; }

    // wParam carries the permille. Only a changed value is forwarded, and SendMessageW waits until
    // the target has handled it.
    LRESULT OnScanProgress(WPARAM wParam, LPARAM lParam) {
        if (wParam != m_last) {
            m_last = wParam;
            SendMessageW(m_target, WM_SCAN_PROGRESS, wParam, lParam);
        }
        return 1;
    }
    // Entries reach the repair writer through the observer instead, so this message is answered
    // and dropped.
    LRESULT OnAddRecoveredEntry(WPARAM, LPARAM) { return 1; }

    DECLARE_MESSAGE_MAP()

private:
    HWND m_target;
    // All ones is never a permille, so the first report, even 0, is always forwarded.
    WPARAM m_last = ~WPARAM{0};
};

BEGIN_MESSAGE_MAP(ProgressRelay, CWnd)
ON_MESSAGE(WM_SCAN_PROGRESS, OnScanProgress)
ON_MESSAGE(WM_ADD_RECOVERED_ENTRY, OnAddRecoveredEntry)
END_MESSAGE_MAP()

} // namespace

// The kind's first ending becomes the extension, whatever ending the name carried; an unknown kind
// gives no extension. For example, "data.tgz" with endings {".tar.gz", ".tgz"} gives
// "data_repaired" and ".tar.gz".
std::pair<std::string, std::string> RepairedName(int archiveType, const std::string& fileName) {
    std::string stem;
    std::string extension;
    if (const ArchiveKind* kind = FindArchiveKind(archiveType)) {
        stem = WithoutEnding(fileName, kind->fileNameEndings);
        extension = kind->fileNameEndings.front();
    }
    // When no ending matched, the whole name is kept, so "notes.bin" becomes "notes.bin_repaired".
    if (stem.empty())
        stem = fileName;
    return {stem + "_repaired", extension};
}

// stat follows links, so a link to a folder passes. Write and search (X_OK) permission are both
// needed to create and rename entries in the folder.
std::string CheckDestinationFolder(const std::string& folder) {
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0)
        return "the folder does not exist";
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder cannot be written";
    return {};
}

SaveOutcome SaveRepairedArchive(int archiveType, const std::string& source,
                                const std::string& destinationFolder, const std::string& workFolder,
                                HWND notify) {
    SaveOutcome outcome;
    outcome.source = source;
    {
        // The probe only tests that the source opens for reading; it is closed at the end of this
        // block and the scan opens the source by path.
        CFile probe;
        CFileException error;
        if (!probe.Open(platform::FromNativePath(source), CFile::modeRead, &error)) {
            outcome.status = SaveOutcome::Status::CannotOpen;
            outcome.detail = ReadReason(error.m_lOsError);
            return outcome;
        }
    }
    const std::string fileName = platform::FileNameOf(source);
    const auto [stem, extension] = RepairedName(archiveType, fileName);

    // The leading dot hides the temporary. Keeping it in the destination folder keeps the final
    // rename within one file system.
    std::string temporary = platform::JoinPath(destinationFolder, "." + stem + extension + ".XXXXXX");
    // mkostemp replaces the six X characters in place, which is why it gets temporary.data(). It
    // creates the file exclusively, and O_CLOEXEC keeps the descriptor from child processes.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        outcome.status = SaveOutcome::Status::WriteFailed;
        outcome.detail = WriteReason(errno);
        return outcome;
    }
    // The temporary file is made private; the finished archive gets the permissions any new file of
    // the user gets.
    ::fchmod(fd, 0666 & ~CurrentUmask());
    CFile file;
    // From here the CFile owns fd, and closing goes through file.Close().
    file.Attach(fd);
    FileRepairOutput fileOutput(&file);
    std::unique_ptr<GzipRepairOutput> gzipOutput;
    // Bytes flow from the writer, through the optional gzip layer, into the file output and then
    // the file.
    RepairOutput* output = &fileOutput;
    const ArchiveKind* kind = FindArchiveKind(archiveType);
    if (kind && kind->gzipOutput) {
        gzipOutput = std::make_unique<GzipRepairOutput>(&fileOutput);
        output = gzipOutput.get();
    }
    std::string scannedPath;
    const std::unique_ptr<RepairWriter> writer =
        kind ? kind->makeRepairWriter(&scannedPath, output) : nullptr;
    // Every failure after the temporary exists ends here. The file is closed and the temporary
    // removed, so no partial output remains under any name.
    auto discard = [&](SaveOutcome::Status status, std::string detail) {
        file.Close();
        ::unlink(temporary.c_str());
        outcome.status = status;
        outcome.detail = std::move(detail);
        return outcome;
    };
    // Reached for an unknown kind or a kind whose factory returns no writer.
    if (!writer)
        return discard(SaveOutcome::Status::NothingRecoverable, "this kind cannot be saved");

    ScanRequest request;
    request.archiveType = archiveType;
    request.path = source;
    request.workDir = workFolder;
    ProgressRelay relay(notify);
    request.notify = relay.Receiver();
    bool workFolderFull = false;
    request.workFolderFull = &workFolderFull;
    // The writer is the observer only for this scan; the previous observer is restored right after
    // it.
    RecoveredEntryObserver* previous = SetRecoveredEntryObserver(writer.get());
    RunScan(request, &scannedPath);
    SetRecoveredEntryObserver(previous);

    // A stop during the scan leaves a partial output, which is discarded without being finished.
    if (VantrelApp()->m_bRunning.load() == 0)
        return discard(SaveOutcome::Status::Stopped, "stopped");
    try {
        // The writer is finished before the output layers, so its last bytes pass through them
        // before they finish.
        writer->Finish();
        output->Finish();
        // With no entries, a full work folder is reported as the cause in preference to "nothing
        // recoverable".
        if (writer->EntriesWritten() == 0 && workFolderFull)
            return discard(SaveOutcome::Status::WriteFailed, kWorkFolderFull);
        if (writer->EntriesWritten() == 0)
            return discard(SaveOutcome::Status::NothingRecoverable, "nothing recoverable");
        // The flush is inside the try, so a write error that surfaces here becomes a WriteFailed
        // outcome.
        file.Flush();
    } catch (const CFileException& e) {
        return discard(SaveOutcome::Status::WriteFailed, FileReason(e));
    } catch (const CMemoryException&) {
        return discard(SaveOutcome::Status::WriteFailed, "out of memory");
    }
    file.Close();
    outcome.output = MoveIntoPlace(temporary, destinationFolder, stem, extension);
    // errno still holds MoveIntoPlace's last failure when WriteReason reads it.
    if (outcome.output.empty())
        return discard(SaveOutcome::Status::WriteFailed, WriteReason(errno));
    outcome.status = SaveOutcome::Status::Saved;
    outcome.entriesSaved = writer->EntriesWritten();
    // The note matters because the saved archive holds only what was read before the folder
    // filled.
    if (workFolderFull)
        outcome.detail = kWorkFolderFullCutShort;
    return outcome;
}

bool LinkIntoPlace(const std::string& from, const std::string& to) {
    // A hard link refuses a taken name. The source name is removed only after the link succeeded.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST)
        return false;
    // Reached when linking fails for any reason other than a taken name. lstat does not follow
    // links, so even a dangling link counts as a taken name.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::vector<SaveOutcome> RunSaveJob(const SaveJob& job, HWND notify, SaveJobObserver* observer) {
    std::vector<SaveOutcome> outcomes;
    const std::size_t total = job.sources.size();
    // The busy flag is checked before each archive. After a stop, outcomes holds fewer entries
    // than total.
    for (std::size_t i = 0; i < total && VantrelApp()->m_bRunning.load() != 0; ++i) {
        const std::string& source = job.sources[i];
        if (observer)
            observer->OnArchiveStarted(i, total, source);
        const std::string destination = job.originalFolders ? platform::FolderOf(source) : job.destination;
        SaveOutcome outcome;
        // A refused folder still produces an outcome, so there is exactly one outcome, in order,
        // for each archive started.
        if (const std::string refused = CheckDestinationFolder(destination); !refused.empty()) {
            outcome.source = source;
            outcome.status = SaveOutcome::Status::WriteFailed;
            outcome.detail = refused;
        } else {
            outcome = SaveRepairedArchive(job.archiveType, source, destination, job.workFolder, notify);
        }
        outcomes.push_back(outcome);
        // What this archive's scan left in the working folder (a whole decompressed TAR, the 7z
        // placeholders) goes before the next archive is scanned.
        if (!job.workFolder.empty())
            platform::DeleteFolderContents(platform::FromNativePath(job.workFolder));
        if (observer)
            observer->OnArchiveFinished(i, total, outcome);
    }
    return outcomes;
}

// total is the job's source count. With total 3 and two outcomes, one of them saved, the text
// starts "Saved 1 of 3 archives. Stopped before the others."
CString SaveSummary(const std::vector<SaveOutcome>& outcomes, std::size_t total) {
    auto isSaved = [](const SaveOutcome& o) { return o.status == SaveOutcome::Status::Saved; };
    const std::size_t saved =
        static_cast<std::size_t>(std::count_if(outcomes.begin(), outcomes.end(), isSaved));
    std::string text = "Saved " + std::to_string(saved) + " of " + std::to_string(total) +
                       (total == 1 ? " archive." : " archives.");
    if (outcomes.size() < total)
        text += " Stopped before the others.";
    text += "\n";

    // A long list names the archives not saved first, then the saved ones, up to the limit, each in
    // the order of the list.
    constexpr std::size_t kNamedArchives = 20;
    // With 20 outcomes or fewer, all are named and room is 0, so the passes add nothing. Above 20,
    // none start named and room is 20. Take 30 outcomes with 5 not saved: those 5 and the first 15
    // saved are named, and the other 10 saved are counted.
    std::vector<bool> named(outcomes.size(), outcomes.size() <= kNamedArchives);
    std::size_t room = outcomes.size() <= kNamedArchives ? 0 : kNamedArchives;
    for (const bool savedPass : {false, true})
        for (std::size_t i = 0; i < outcomes.size() && room > 0; ++i)
            if (isSaved(outcomes[i]) == savedPass) {
                named[i] = true;
                --room;
            }
    std::size_t restSaved = 0;
    std::size_t restNotSaved = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const SaveOutcome& o = outcomes[i];
        if (!named[i]) {
            // Unnamed outcomes are only counted, split into saved and not saved, for the closing
            // line.
            ++(isSaved(o) ? restSaved : restNotSaved);
            continue;
        }
        text += "\n" + platform::FileNameOf(o.source);
        // A saved line shows the output's file name, the entry count in singular or plural, and
        // any detail after a semicolon.
        if (isSaved(o))
            text += " -> " + platform::FileNameOf(o.output) + " (" + std::to_string(o.entriesSaved) +
                    (o.entriesSaved == 1 ? " entry)" : " entries)") +
                    (o.detail.empty() ? "" : "; " + o.detail);
        else
            text += ": not saved, " + o.detail;
    }
    if (restSaved + restNotSaved > 0)
        text += "\n... and " + std::to_string(restSaved + restNotSaved) +
                " more: " + std::to_string(restSaved) + " saved, " + std::to_string(restNotSaved) +
                " not saved.";
    return CString::FromUtf8(text);
}
