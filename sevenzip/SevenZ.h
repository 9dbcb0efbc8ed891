// 7z scan engine: walks the entries of a 7z archive in database order, decodes each file entry's
// data, creates its folders and an empty placeholder file under the output folder, and reports it.
// Directory entries become folders and are never reported.
#pragma once

#include "engines/EngineFrame.h"

#include <7z.h>

#include <cstddef>

class sevenZ : public CWnd {
    DECLARE_DYNAMIC(sevenZ)

public:
    sevenZ();
    ~sevenZ() override;

    // Returns 1 when the entry loop ended (all entries done, a stop between entries, or an entry that
    // ended the walk); 0 when the archive cannot be opened or read, its entries have no names, a stop
    // came right after a placeholder was created, or a fault ended the scan.
    BOOL ScanArchive(CString archivePath, CString outputFolder);

    // Creates (or replaces, emptied) the placeholder file of an entry under the output folder and
    // stores its descriptor (-1 on failure). Returns 0, or the system's error number.
    DWORD OpenOutputFile(const UInt16* name, int* handle);
    // Creates the folder of a name (or a leading part of it) under the output folder. Returns 0, or
    // the system's error number (a folder that exists already gives EEXIST).
    DWORD CreateOutputDirectory(const UInt16* name);

    CString m_strOutputFolder; // ends with a separator; names are relative to it
    HWND m_hWndNotify = nullptr;

private:
    BOOL Scan(const CString& archivePath);
};

// Writes a UTF-16 name to standard output in the locale's multibyte encoding ('_' for what has no
// equivalent). Returns SZ_OK, SZ_ERROR_MEM, or SZ_ERROR_FAIL for an empty name or a failed conversion.
int PrintEntryName(const UInt16* name);

// Converts a zero-terminated UTF-16 name into buffer (grown to exactly 3 * units + 100 bytes when it
// is smaller), zero-terminated. Returns SZ_OK, SZ_ERROR_MEM, or SZ_ERROR_FAIL for an empty name or a
// conversion that fails or does not fit.
int Utf16ToOemString(char** buffer, std::size_t* capacity, const UInt16* name);

// A zero-terminated UTF-16 name as a wide string; a surrogate without its partner becomes U+FFFD.
CString Utf16ToWide(const UInt16* name);

// True when a name (with '/' or '\' between levels) would lead outside the folder it is relative to:
// a leading separator, a drive, or a ".." level.
bool NameLeavesOutputFolder(const UInt16* name);
