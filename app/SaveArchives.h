// Saving: each source archive is scanned again with the engine of its kind, and what the scan lists
// is written into a repaired archive of the same kind in the destination folder.
//
// The output is "<name>_repaired" plus the kind's extension; an existing file is never overwritten
// (" (2)", " (3)" ... are added before the extension) and the source is never opened for writing.
// Each output is written under a hidden temporary name in the destination and renamed when it is
// complete, so a stop, a crash or a full disk never leaves a half-written archive under the final name.
#pragma once

#include "platform/core/Platform.h"

#include <string>
#include <vector>

struct SaveOutcome {
    enum class Status { Saved, CannotOpen, NothingRecoverable, Stopped, WriteFailed };
    Status status = Status::CannotOpen;
    std::string source;
    std::string output; // the final path, when saved
    long long entriesSaved = 0;
    std::string detail; // why nothing was saved, or what cut a saved archive short, in a few words
};

// The output name's two parts for a source file name: "a.tar.gz" gives "a_repaired" and ".tar.gz".
std::pair<std::string, std::string> RepairedName(int archiveType, const std::string& sourceFileName);

// Gives `from` the name `to` unless something stands there, where the file system's rename cannot
// refuse to replace (NFS): through a hard link, which fails on a taken name; without hard links, by a
// test of the name just before the rename. False with errno set (EEXIST: the name is taken).
bool LinkIntoPlace(const std::string& from, const std::string& to);

// An empty string when the folder exists and can be written, else a short reason.
std::string CheckDestinationFolder(const std::string& folder);

// Scans one archive (each change of its progress goes to notify as WM_SCAN_PROGRESS; the entries stay
// here) and writes its repaired copy into
// destinationFolder. workFolder receives what the scan itself writes (the TAR of a TAR.GZ archive,
// the placeholders of a 7z archive). A cleared busy flag stops the work: nothing is kept of it.
SaveOutcome SaveRepairedArchive(int archiveType, const std::string& source,
                                const std::string& destinationFolder, const std::string& workFolder,
                                HWND notify);

// One press of Save: the archives of the page (one, or every row of the file list), the kind, and the
// destination (each archive's own folder, or one folder).
struct SaveJob {
    int archiveType = 0;
    std::vector<std::string> sources;
    bool originalFolders = false;
    std::string destination; // when not originalFolders
    std::string workFolder;  // what the scans write; emptied after each archive
};

// Told as the job goes; both run on the thread that runs the job.
class SaveJobObserver {
public:
    virtual ~SaveJobObserver() = default;
    virtual void OnArchiveStarted(std::size_t index, std::size_t total, const std::string& source) = 0;
    virtual void OnArchiveFinished(std::size_t index, std::size_t total, const SaveOutcome& outcome) = 0;
};

// Saves the archives one after the other; a cleared busy flag ends the job after the current archive
// (whose output is not kept). Returns one outcome for each archive it started.
std::vector<SaveOutcome> RunSaveJob(const SaveJob& job, HWND notify, SaveJobObserver* observer);

// The closing summary: each archive with its output name and entries saved, or why nothing was saved.
// A long list names the archives not saved first and counts the rest, so that the box fits on the
// screen.
CString SaveSummary(const std::vector<SaveOutcome>& outcomes, std::size_t total);
