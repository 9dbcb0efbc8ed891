// The kinds of archive the program reads, one row each: how the pages offer and show files of the
// kind, how its scan runs and how its repaired copy is written. Every part of the program names a
// kind by its ArchiveType and finds the rest here; the application keeps the chosen kind as its
// number.
#pragma once

#include "platform/core/Types.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

struct ScanRequest;
class RepairOutput;
class RepairWriter;

enum ArchiveType { ArchiveZip = 1, ArchiveRar = 2, ArchiveTar = 3, ArchiveTarGz = 4, ArchiveSevenZip = 5 };

struct ArchiveKind {
    ArchiveType type;
    // The kind's name for the developer tool ("ostrevin-scan --kind zip").
    const char* toolName;
    // The extension the pages look for, without its dot: the file list's search compares a file's
    // last extension with it, the source page wants it (with its dot) somewhere in the path, and the
    // "Add files" dialog adds it to a name typed without one.
    LPCWSTR extension;
    // The file dialogs' filters, as each page shows them: the source page's Browse and the file list
    // page's "Add files".
    LPCWSTR sourceFilter;
    LPCWSTR fileListFilter;
    // The endings a source file's name may carry, longest first, taken off before "_repaired" is
    // added; the first is the repaired archive's own. Unused places are null.
    std::array<const char*, 3> fileNameEndings;
    // The scan covers only the byte range of the request (the source page offers its start).
    bool takesRange;
    // The scan writes into the working folder (the TAR of a TAR.GZ, the placeholders of a 7z) and
    // runs nothing without one.
    bool needsWorkingFolder;
    // The preview lists a compressed size beside the uncompressed one (TAR entries carry none).
    bool showsCompressedSize;
    // Runs the kind's engine for the request; scannedPath, when given, is set to the file the engine
    // walks before it starts.
    BOOL (*scan)(const ScanRequest& request, std::string* scannedPath);
    // The writer that builds the repaired copy from what the scan reports.
    std::unique_ptr<RepairWriter> (*makeRepairWriter)(const std::string* scannedPath, RepairOutput* output);
    // The repaired copy is written through gzip.
    bool gzipOutput;
};

// Every kind, in the order of the first page's radio buttons and of their numbers.
extern const std::array<ArchiveKind, 5> kArchiveKinds;

// The row of a kind by its number, or by its tool name (exactly as written); null when there is none.
const ArchiveKind* FindArchiveKind(int type);
const ArchiveKind* FindArchiveKindByName(std::string_view toolName);
