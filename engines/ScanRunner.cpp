#include "ScanRunner.h"

#include "Rar.h"
#include "Tar.h"
#include "Zip.h"
#include "platform/core/FileSystem.h"
#include "platform/core/NativePath.h"
#include "platform/core/Paths.h"
#include "sevenzip/SevenZ.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace {

template <typename Engine> BOOL RunRangedEngine(const ScanRequest& request) {
    auto* engine = new Engine;
    engine->m_hWndNotify = request.notify;
    engine->m_nRangeStart = request.rangeStart;
    engine->m_nRangeEnd = request.rangeEnd;
    BOOL result = FALSE;
    try {
        result = engine->ScanArchive(platform::FromNativePath(request.path));
    } catch (...) {
        result = FALSE;
    }
    delete engine;
    return result;
}

// A new empty file "Tmp" + six unique characters + ".tar" inside the folder, made so that no
// existing file or link is ever reused; empty on failure.
std::string MakeUniqueTarFile(const std::string& folder) {
    if (folder.empty())
        return {};
    std::string pattern = platform::JoinPath(folder, "TmpXXXXXX.tar");
    const int fd = ::mkstemps(pattern.data(), 4); // created with O_EXCL and mode 0600
    if (fd < 0)
        return {};
    ::close(fd);
    return pattern;
}

} // namespace

BOOL ScanZipArchive(const ScanRequest& request, std::string*) {
    return RunRangedEngine<Zip>(request);
}

BOOL ScanRarArchive(const ScanRequest& request, std::string*) {
    return RunRangedEngine<rar>(request);
}

BOOL ScanTarArchive(const ScanRequest& request, std::string*) {
    return RunRangedEngine<tar>(request);
}

// The same engine object that inflates the archive then walks the TAR with the whole file as its
// range; the file stays in the folder. A failed inflation runs no walk; one that the working folder's
// filling up cut short walks what was written.
BOOL ScanGzThenTar(const ScanRequest& request, std::string* scannedPath) {
    errno = 0;
    const std::string tarPath = MakeUniqueTarFile(request.workDir);
    if (request.workFolderFull)
        *request.workFolderFull = tarPath.empty() && (errno == ENOSPC || errno == EDQUOT);
    if (tarPath.empty())
        return FALSE;
    if (scannedPath)
        *scannedPath = tarPath;
    auto* engine = new tar;
    engine->m_hWndNotify = request.notify;
    BOOL result = FALSE;
    try {
        result = tar::GzToTar(engine, platform::FromNativePath(request.path), platform::FromNativePath(tarPath),
                              request.workFolderFull);
        if (result && request.betweenSteps)
            request.betweenSteps();
        if (result)
            result = engine->ScanArchive(platform::FromNativePath(tarPath));
    } catch (...) {
        result = FALSE;
    }
    delete engine;
    return result;
}

// The 7z engine takes the working folder as its output folder, with a separator at its end. Without a
// working folder nothing runs: the placeholders would land in the file system's root.
BOOL ScanSevenZArchive(const ScanRequest& request, std::string*) {
    if (request.workDir.empty())
        return FALSE;
    auto* engine = new sevenZ;
    engine->m_hWndNotify = request.notify;
    BOOL result = FALSE;
    try {
        result =
            engine->ScanArchive(platform::FromNativePath(request.path),
                                platform::FromNativePath(platform::WithTrailingSeparator(request.workDir)));
    } catch (...) {
        result = FALSE;
    }
    delete engine;
    return result;
}

BOOL RunScan(const ScanRequest& request, std::string* scannedPath) {
    if (scannedPath)
        *scannedPath = request.path;
    const ArchiveKind* kind = FindArchiveKind(request.archiveType);
    return kind ? kind->scan(request, scannedPath) : FALSE;
}

std::string MakePrivateFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = platform::JoinPath(base && *base ? base : "/tmp", "ostrevin-XXXXXX");
    if (!::mkdtemp(pattern.data())) // mkdtemp creates the folder with mode 0700
        return {};
    return pattern;
}

void RemoveFolderTree(const std::string& folder) {
    const CString path = platform::FromNativePath(folder);
    platform::DeleteFolderContents(path);
    RemoveDirectoryW(path);
}
