#include "SaveArchives.h"

#include "VantrelApp.h"
#include "engines/Repair.h"
#include "tools/ScanRunner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string EndsWithNoCase(const std::string& name, std::initializer_list<const char*> extensions) {
    for (const char* ext : extensions) {
        const std::size_t n = std::strlen(ext);
        if (name.size() > n && strcasecmp(name.c_str() + name.size() - n, ext) == 0)
            return name.substr(0, name.size() - n);
    }
    return {};
}

std::string Reason(int err) {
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

std::string FileReason(const CFileException& e) {
    if (e.m_cause == CFileException::diskFull)
        return "disk full";
    return e.m_lOsError ? Reason(e.m_lOsError) : "cannot be written";
}

std::unique_ptr<RepairWriter> MakeWriter(int archiveType, const std::string* scannedPath, RepairOutput* output) {
    switch (archiveType) {
    case 1:
        return MakeZipRepairWriter(scannedPath, output);
    case 2:
        return MakeRarRepairWriter(scannedPath, output);
    case 3:
    case 4:
        return MakeTarRepairWriter(scannedPath, output);
    case 5:
        return MakeSevenZipRepairWriter(scannedPath, output);
    default:
        return nullptr;
    }
}

// Gives the finished temporary file its final name, never replacing what stands there.
std::string MoveIntoPlace(const std::string& temporary, const std::string& folder, const std::string& stem,
                          const std::string& extension) {
    for (int n = 1; n < 10000; ++n) {
        const std::string name = stem + (n == 1 ? "" : " (" + std::to_string(n) + ")") + extension;
        const std::string path = folder + "/" + name;
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
            return path;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace

std::pair<std::string, std::string> RepairedName(int archiveType, const std::string& fileName) {
    std::string stem;
    std::string extension;
    switch (archiveType) {
    case 1:
        stem = EndsWithNoCase(fileName, {".zip"});
        extension = ".zip";
        break;
    case 2:
        stem = EndsWithNoCase(fileName, {".rar"});
        extension = ".rar";
        break;
    case 3:
        stem = EndsWithNoCase(fileName, {".tar"});
        extension = ".tar";
        break;
    case 4:
        stem = EndsWithNoCase(fileName, {".tar.gz", ".tgz", ".gz"});
        extension = ".tar.gz";
        break;
    case 5:
        stem = EndsWithNoCase(fileName, {".7z"});
        extension = ".7z";
        break;
    }
    if (stem.empty())
        stem = fileName;
    return {stem + "_repaired", extension};
}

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

SaveOutcome SaveRepairedArchive(int archiveType, const std::string& source, const std::string& destinationFolder,
                                const std::string& workFolder, HWND notify) {
    SaveOutcome outcome;
    outcome.source = source;
    {
        CFile probe;
        CFileException error;
        if (!probe.Open(CString::FromUtf8(source), CFile::modeRead, &error)) {
            outcome.status = SaveOutcome::Status::CannotOpen;
            outcome.detail = error.m_lOsError ? Reason(error.m_lOsError) : "cannot be opened";
            return outcome;
        }
    }
    const std::string fileName = source.substr(source.find_last_of('/') + 1);
    const auto [stem, extension] = RepairedName(archiveType, fileName);

    std::string temporary = destinationFolder + "/." + stem + extension + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        outcome.status = SaveOutcome::Status::WriteFailed;
        outcome.detail = Reason(errno);
        return outcome;
    }
    CFile file;
    file.Attach(fd);
    FileRepairOutput fileOutput(&file);
    std::unique_ptr<GzipRepairOutput> gzipOutput;
    RepairOutput* output = &fileOutput;
    if (archiveType == 4) {
        gzipOutput = std::make_unique<GzipRepairOutput>(&fileOutput);
        output = gzipOutput.get();
    }
    std::string scannedPath;
    const std::unique_ptr<RepairWriter> writer = MakeWriter(archiveType, &scannedPath, output);
    auto discard = [&](SaveOutcome::Status status, std::string detail) {
        file.Close();
        ::unlink(temporary.c_str());
        outcome.status = status;
        outcome.detail = std::move(detail);
        return outcome;
    };
    if (!writer)
        return discard(SaveOutcome::Status::NothingRecoverable, "this kind cannot be saved");

    ScanRequest request;
    request.archiveType = archiveType;
    request.path = source;
    request.workDir = workFolder;
    request.notify = notify;
    RecoveredEntryObserver* previous = SetRecoveredEntryObserver(writer.get());
    RunScan(request, &scannedPath);
    SetRecoveredEntryObserver(previous);

    if (VantrelApp()->m_bRunning.load() == 0)
        return discard(SaveOutcome::Status::Stopped, "stopped");
    try {
        writer->Finish();
        output->Finish();
        if (writer->EntriesWritten() == 0)
            return discard(SaveOutcome::Status::NothingRecoverable, "nothing recoverable");
        file.Flush();
    } catch (const CFileException& e) {
        return discard(SaveOutcome::Status::WriteFailed, FileReason(e));
    } catch (const CMemoryException&) {
        return discard(SaveOutcome::Status::WriteFailed, "out of memory");
    }
    file.Close();
    outcome.output = MoveIntoPlace(temporary, destinationFolder, stem, extension);
    if (outcome.output.empty())
        return discard(SaveOutcome::Status::WriteFailed, Reason(errno));
    outcome.status = SaveOutcome::Status::Saved;
    outcome.entriesSaved = writer->EntriesWritten();
    return outcome;
}

namespace {

std::string FileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::string Folder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::vector<SaveOutcome> RunSaveJob(const SaveJob& job, HWND notify, SaveJobObserver* observer) {
    std::vector<SaveOutcome> outcomes;
    const std::size_t total = job.sources.size();
    for (std::size_t i = 0; i < total && VantrelApp()->m_bRunning.load() != 0; ++i) {
        const std::string& source = job.sources[i];
        if (observer)
            observer->OnArchiveStarted(i, total, source);
        const std::string destination = job.originalFolders ? Folder(source) : job.destination;
        SaveOutcome outcome;
        if (const std::string refused = CheckDestinationFolder(destination); !refused.empty()) {
            outcome.source = source;
            outcome.status = SaveOutcome::Status::WriteFailed;
            outcome.detail = refused;
        } else {
            outcome = SaveRepairedArchive(job.archiveType, source, destination, job.workFolder, notify);
        }
        outcomes.push_back(outcome);
        if (observer)
            observer->OnArchiveFinished(i, total, outcome);
    }
    return outcomes;
}

CString SaveSummary(const std::vector<SaveOutcome>& outcomes, std::size_t total) {
    std::size_t saved = 0;
    for (const SaveOutcome& o : outcomes)
        saved += o.status == SaveOutcome::Status::Saved ? 1 : 0;
    std::string text = "Saved " + std::to_string(saved) + " of " + std::to_string(total) +
                       (total == 1 ? " archive." : " archives.");
    if (outcomes.size() < total)
        text += " Stopped before the others.";
    text += "\n";
    for (const SaveOutcome& o : outcomes) {
        text += "\n" + FileName(o.source);
        if (o.status == SaveOutcome::Status::Saved)
            text += " -> " + FileName(o.output) + " (" + std::to_string(o.entriesSaved) +
                    (o.entriesSaved == 1 ? " entry)" : " entries)");
        else
            text += ": not saved, " + o.detail;
    }
    return CString::FromUtf8(text);
}
