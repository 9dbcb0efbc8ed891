// TAR scan engine: lists the entries of a damaged TAR archive by trying a 512-byte header block at
// every position; its object also serves the inflation of a TAR.GZ archive into a TAR file.
#pragma once

#include "EngineFrame.h"

#include <cstdint>
#include <optional>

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

// The octal number in a header field of the given width, read as strtoul does with base 8 on a 64-bit
// system after the leading spaces are skipped, never past the field: an optional sign (a minus negates
// modulo 2^64), then digits up to the first other byte. No digits read as 0. The fields of a header
// hold at most 12 digits, 36 bits; a wider field's value above 2^64 - 1 would read as 2^64 - 1.
std::uint64_t ParseOctalField(const char* field, int width);

// The number in a numeric header field of up to 12 bytes, in either form GNU tar writes: behind a
// first byte of 0x80 the other bytes hold it in big-endian base 256; a first byte of 0xFF starts a
// negative number, two's complement across the whole field. Any other field reads as ParseOctalField
// does, taken as signed (a minus before the digits gives a negative value). Empty when a base-256
// value does not fit in a signed 64-bit number.
std::optional<std::int64_t> ParseNumericField(const char* field, int width);
