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

    // Inflates the gzip file at gzPath into a TAR file at tarPath (created or truncated), one member
    // after another, passing over damaged stretches; progress goes to engine's m_hWndNotify. Returns 1
    // when the run ended (input used up or stopped), 0 when a file cannot be opened, memory runs out,
    // the inflater cannot be set up or a failure ended the run.
    // A TAR file whose file system takes no more (it is full, the user's quota is used up, or the file
    // reached the largest size allowed) also ends the run with 1: what was written stays for the scan,
    // and outputFull, when given, tells that this happened.
    static BOOL GzToTar(tar* engine, CString gzPath, CString tarPath, bool* outputFull = nullptr);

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
