// Runs the engine for one archive kind on one file, as the scan worker does: the engine object is
// created, given the receiver and the byte range, run once inside a catch-all and deleted.
#pragma once

#include "platform/core/Types.h"

#include <functional>
#include <optional>
#include <string>

struct ScanRequest {
    int archiveType = 0;     // 1 ZIP, 2 RAR, 3 TAR, 4 TAR.GZ, 5 7z
    std::string path;        // the archive
    std::string workDir;     // TAR.GZ: where the temporary TAR goes; 7z: the output folder
    LONGLONG rangeStart = 0; // ZIP, RAR and TAR only
    LONGLONG rangeEnd = 0;
    HWND notify = nullptr;   // receiver of the engine's messages
    // TAR.GZ: runs between a GZ step that succeeded and the TAR scan (the page starts its bar anew).
    std::function<void()> betweenSteps;
};

std::optional<int> ArchiveTypeFromName(const std::string& name);
bool EngineAvailable(int archiveType);

// The engine's result; 0 also when a fault reached the catch-all. scannedPath, when given, names the
// file the engine walks (for TAR.GZ the decompressed TAR); it is set before the engine starts.
BOOL RunScan(const ScanRequest& request, std::string* scannedPath = nullptr);

// A new folder only the user can enter, under $TMPDIR (or /tmp); empty on failure.
std::string MakePrivateFolder();
// Removes a folder and what it holds, never following a symbolic link out of it.
void RemoveFolderTree(const std::string& folder);
