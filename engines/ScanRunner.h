// Runs the engine for one archive kind on one file, as the scan worker does: the engine object is
// created, given the receiver and the byte range, run once inside a catch-all and deleted. The pages,
// the save and the developer tool all scan through here.
#pragma once

#include "ArchiveKinds.h"
#include "platform/core/Types.h"

#include <functional>
#include <string>

struct ScanRequest {
    int archiveType = 0;     // an ArchiveType
    std::string path;        // the archive
    std::string workDir;     // TAR.GZ: where the temporary TAR goes; 7z: the output folder
    LONGLONG rangeStart = 0; // for the kinds that take a range
    LONGLONG rangeEnd = 0;
    HWND notify = nullptr; // receiver of the engine's messages
    // TAR.GZ: runs between a GZ step that succeeded and the TAR scan (the page starts its bar anew).
    std::function<void()> betweenSteps;
    // TAR.GZ: when given, set to whether the working folder took no more of the decompressed TAR; the
    // TAR scan then walked the part that was written.
    bool* workFolderFull = nullptr;
};

// The engine's result; 0 also when a fault reached the catch-all, and for a number that is no kind.
// scannedPath, when given, names the file the engine walks (for TAR.GZ the decompressed TAR); it is
// set before the engine starts.
BOOL RunScan(const ScanRequest& request, std::string* scannedPath = nullptr);

// Each kind's scan, as the kind table names it; RunScan picks one by the request's kind, having set
// scannedPath to the archive's path first.
BOOL ScanZipArchive(const ScanRequest& request, std::string* scannedPath);
BOOL ScanRarArchive(const ScanRequest& request, std::string* scannedPath);
BOOL ScanTarArchive(const ScanRequest& request, std::string* scannedPath);
// The archive is inflated into a new ".tar" file in the working folder, then the TAR engine walks it.
BOOL ScanGzThenTar(const ScanRequest& request, std::string* scannedPath);
// The working folder receives the entries' folders and empty placeholder files.
BOOL ScanSevenZArchive(const ScanRequest& request, std::string* scannedPath);

// A new folder only the user can enter, under $TMPDIR (or /tmp); empty on failure.
std::string MakePrivateFolder();
// Removes a folder and what it holds, never following a symbolic link out of it, however deep it is.
void RemoveFolderTree(const std::string& folder);
