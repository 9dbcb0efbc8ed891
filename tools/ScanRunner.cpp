#include "ScanRunner.h"

#include "engines/Rar.h"
#include "engines/Tar.h"
#include "engines/Zip.h"
#include "sevenzip/SevenZ.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

template <typename Engine> BOOL RunRangedEngine(const ScanRequest& request) {
    auto* engine = new Engine;
    engine->m_hWndNotify = request.notify;
    engine->m_nRangeStart = request.rangeStart;
    engine->m_nRangeEnd = request.rangeEnd;
    BOOL result = FALSE;
    try {
        result = engine->ScanArchive(CString::FromUtf8(request.path));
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
    std::string pattern = folder + "/TmpXXXXXX.tar";
    const int fd = ::mkstemps(pattern.data(), 4); // created with O_EXCL and mode 0600
    if (fd < 0)
        return {};
    ::close(fd);
    return pattern;
}

// TAR.GZ: the archive is inflated into a new ".tar" file in the working folder, then the same engine
// object walks that file with the whole file as its range; the file stays in the folder. A failed
// inflation runs no walk.
BOOL RunGzThenTar(const ScanRequest& request, std::string* scannedPath) {
    const std::string tarPath = MakeUniqueTarFile(request.workDir);
    if (tarPath.empty())
        return FALSE;
    if (scannedPath)
        *scannedPath = tarPath;
    auto* engine = new tar;
    engine->m_hWndNotify = request.notify;
    BOOL result = FALSE;
    try {
        result = tar::GzToTar(engine, CString::FromUtf8(request.path), CString::FromUtf8(tarPath));
        if (result && request.betweenSteps)
            request.betweenSteps();
        if (result)
            result = engine->ScanArchive(CString::FromUtf8(tarPath));
    } catch (...) {
        result = FALSE;
    }
    delete engine;
    return result;
}

// The 7z engine takes the working folder as its output folder, with a separator at its end. Without a
// working folder nothing runs: the placeholders would land in the file system's root.
BOOL RunSevenZ(const ScanRequest& request) {
    if (request.workDir.empty())
        return FALSE;
    auto* engine = new sevenZ;
    engine->m_hWndNotify = request.notify;
    BOOL result = FALSE;
    try {
        result =
            engine->ScanArchive(CString::FromUtf8(request.path), CString::FromUtf8(request.workDir) + L"/");
    } catch (...) {
        result = FALSE;
    }
    delete engine;
    return result;
}

} // namespace

std::optional<int> ArchiveTypeFromName(const std::string& name) {
    if (name == "zip")
        return 1;
    if (name == "rar")
        return 2;
    if (name == "tar")
        return 3;
    if (name == "targz")
        return 4;
    if (name == "7z")
        return 5;
    return std::nullopt;
}

bool EngineAvailable(int archiveType) {
    switch (archiveType) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        return true;
    default:
        return false;
    }
}

BOOL RunScan(const ScanRequest& request, std::string* scannedPath) {
    if (scannedPath)
        *scannedPath = request.path;
    switch (request.archiveType) {
    case 1:
        return RunRangedEngine<Zip>(request);
    case 2:
        return RunRangedEngine<rar>(request);
    case 3:
        return RunRangedEngine<tar>(request);
    case 4:
        return RunGzThenTar(request, scannedPath);
    case 5:
        return RunSevenZ(request);
    default:
        return FALSE;
    }
}

std::string MakePrivateFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ostrevin-XXXXXX";
    if (!::mkdtemp(pattern.data())) // mkdtemp creates the folder with mode 0700
        return {};
    return pattern;
}

void RemoveFolderTree(const std::string& folder) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec); // remove_all removes links themselves, not their targets
}
