// TAR scan engine: lists the entries of a damaged TAR archive by trying a 512-byte header block at
// every position; its object also serves the inflation of a TAR.GZ archive into a TAR file.
#pragma once

#include "EngineFrame.h"

#include <cstdint>

class tar : public CWnd {
    DECLARE_DYNAMIC(tar)

public:
    tar();
    ~tar() override;

    // Returns 1 when the walk ran to its end or was stopped; 0 when the archive cannot be opened or is
    // empty, or a failure ended it.
    BOOL ScanArchive(CString path);

    LONGLONG m_nRangeStart;
    LONGLONG m_nRangeEnd;
    HWND m_hWndNotify;

    DECLARE_MESSAGE_MAP()
};

// True for the bytes that lead a numeric header field: tab, line feed, vertical tab, form feed,
// carriage return and space. Bytes 0x80 to 0xFF arrive negative and are never spaces.
bool IsOctalFieldSpace(int byte);

// The octal number in a header field of the given width, read as strtoul does with base 8 after the
// leading spaces are skipped, never past the field: an optional sign (a minus negates modulo 2^32),
// then digits up to the first other byte. No digits read as 0; a value above 2^32 - 1 reads as
// 2^32 - 1.
std::uint32_t ParseOctalField(const char* field, int width);
