/*
 * Holds the table of archive kinds and finds a row in it by type number or by tool name. Each row
 * links the scan and repair-writer functions that Repair.h and ScanRunner.h supply, so a caller
 * goes from a number or a name to everything about a kind in one lookup.
 */
#include "ArchiveKinds.h"

#include "Repair.h"
#include "ScanRunner.h"

// A row is found by its type field, not by its place here. The TAR.GZ row reuses the TAR repair
// writer and sets gzipOutput, and its ".tar.gz" comes first so the repaired copy takes that
// ending. The TAR.GZ and 7z rows take no range and need a working folder.
const std::array<ArchiveKind, 5> kArchiveKinds = {{
    {
        .type = ArchiveZip,
        .toolName = "zip",
        .extension = L"zip",
        .sourceFilter = L"Zip File(s) (*.zip)|*.zip||",
        .fileListFilter = L"ZIP File(s) (*.zip)|*.zip||",
        .fileNameEndings = {".zip"},
        .takesRange = true,
        .needsWorkingFolder = false,
        .showsCompressedSize = true,
        .scan = &ScanZipArchive,
        .makeRepairWriter = &MakeZipRepairWriter,
        .gzipOutput = false,
    },
    {
        .type = ArchiveRar,
        .toolName = "rar",
        .extension = L"rar",
        .sourceFilter = L"RAR File(s) (*.rar)|*.rar||",
        .fileListFilter = L"RAR File(s) (*.rar)|*.rar||",
        .fileNameEndings = {".rar"},
        .takesRange = true,
        .needsWorkingFolder = false,
        .showsCompressedSize = true,
        .scan = &ScanRarArchive,
        .makeRepairWriter = &MakeRarRepairWriter,
        .gzipOutput = false,
    },
    {
        .type = ArchiveTar,
        .toolName = "tar",
        .extension = L"tar",
        .sourceFilter = L"TAR File(s) (*.tar)|*.tar||",
        .fileListFilter = L"TAR File(s) (*.tar)|*.tar||",
        .fileNameEndings = {".tar"},
        .takesRange = true,
        .needsWorkingFolder = false,
        .showsCompressedSize = false,
        .scan = &ScanTarArchive,
        .makeRepairWriter = &MakeTarRepairWriter,
        .gzipOutput = false,
    },
    {
        .type = ArchiveTarGz,
        .toolName = "targz",
        .extension = L"gz",
        .sourceFilter = L"GZ File(s) (*.gz)|*.gz||",
        .fileListFilter = L"GZ File(s) (*.gz)|*.gz||",
        .fileNameEndings = {".tar.gz", ".tgz", ".gz"},
        .takesRange = false,
        .needsWorkingFolder = true,
        .showsCompressedSize = false,
        .scan = &ScanGzThenTar,
        .makeRepairWriter = &MakeTarRepairWriter,
        .gzipOutput = true,
    },
    {
        .type = ArchiveSevenZip,
        .toolName = "7z",
        .extension = L"7z",
        .sourceFilter = L"7Z File(s) (*.7z)|*.7z||",
        .fileListFilter = L"7Z File(s) (*.7z)|*.7z||",
        .fileNameEndings = {".7z"},
        .takesRange = false,
        .needsWorkingFolder = true,
        .showsCompressedSize = true,
        .scan = &ScanSevenZArchive,
        .makeRepairWriter = &MakeSevenZipRepairWriter,
        .gzipOutput = false,
    },
}};

// Linear search of the five rows, first match wins; any number outside 1 to 5 gives null.
const ArchiveKind* FindArchiveKind(int type) {
    for (const ArchiveKind& kind : kArchiveKinds)
        if (kind.type == type)
            return &kind;
    return nullptr;
}

// An exact, case-sensitive comparison, so "Zip" or "zip " finds nothing.
const ArchiveKind* FindArchiveKindByName(std::string_view toolName) {
    for (const ArchiveKind& kind : kArchiveKinds)
        if (toolName == kind.toolName)
            return &kind;
    return nullptr;
}
