// What every scan engine shares: the record of one recovered entry, the two messages by which an
// engine reports entries and progress, the byte range rule, the progress formula, the stop poll, the
// listing of unsigned sizes and the widening of stored narrow names.
//
//   WM_ADD_RECOVERED_ENTRY  wParam = address of a RecoveredFileInfo, valid only during the call
//   WM_SCAN_PROGRESS        wParam = progress in permille, 0 to 1000; values not above 0 move nothing
//
// Both are sent synchronously to the page that started the scan; an engine that runs to its end sends
// 1000 last.
#pragma once

#include "app/VantrelApp.h"
#include "platform/core/Platform.h"

#include <algorithm>
#include <cstdint>

constexpr UINT WM_ADD_RECOVERED_ENTRY = WM_USER + 3;
constexpr UINT WM_SCAN_PROGRESS = WM_USER + 151;

// Large files are walked in chunks of this size.
constexpr LONGLONG kScanChunk = 0x100000;

class RecoveredFileInfo {
public:
    RecoveredFileInfo() = default;
    ~RecoveredFileInfo() = default;

    CString m_strFileName;
    LONGLONG m_nCompressedSize = 0;
    LONGLONG m_nUncompressedSize = 0;
};

// A 64-bit size as the entry record lists it: the record's sizes are signed, so an unsigned size
// beyond the largest signed value is listed as that value.
inline LONGLONG ListedSize(std::uint64_t size) {
    return static_cast<LONGLONG>(std::min<std::uint64_t>(size, INT64_MAX));
}

// The stretch [start, end) of the file that a scan examines.
struct ScanStretch {
    LONGLONG start;
    LONGLONG end;
};

// The byte range rule. The start is R0 when it lies inside the file, else 0; the end is R1 when it is
// above 0, above R0 and not beyond the file, else the file's length. The ZIP and RAR engines compare
// as unsigned 64-bit values, the TAR engine as signed ones; they differ only for a negative R0.
ScanStretch ResolveRangeUnsigned(LONGLONG rangeStart, LONGLONG rangeEnd, LONGLONG length);
ScanStretch ResolveRangeSigned(LONGLONG rangeStart, LONGLONG rangeEnd, LONGLONG length);

// Opens an archive for a scan, read-only, and returns its length; 0 when it cannot be opened or is
// empty, and then the file is closed. Neither case sends a message.
LONGLONG OpenArchiveForScan(CFile& file, const CString& path);

// Reads up to count bytes at the file's position; when the file ends first, the rest of the buffer is
// zero-filled, so a header cut off by the end of the file reads as zeros from the cut on. Returns the
// number of bytes read.
UINT ReadPadded(CFile& file, void* buffer, UINT count);

// trunc(x / n * 1000) in double precision; the low 32 bits of the 64-bit result are the wParam.
WPARAM Permille(LONGLONG x, LONGLONG n);

// Permille of the positions of a file of one length, for a walk that asks at every position. The
// positions from the one asked last up to the last one of the same value are kept, so that asking for
// one of them costs two comparisons. Every step of Permille (the conversions to double, the division
// by a positive length, the product with 1000 and the truncation) keeps the order of its arguments, so
// its value never falls as x grows: the last position of a value is found by a binary search with
// Permille itself, and every value given here is the one Permille gives. A position outside the file
// (or a length below 1) is handed to Permille and nothing is kept.
class PositionPermille {
public:
    explicit PositionPermille(LONGLONG length) : m_length(length) {}

    WPARAM At(LONGLONG position) {
        if (position >= m_first && position <= m_last)
            return m_value;
        return Find(position);
    }

private:
    WPARAM Find(LONGLONG position);

    LONGLONG m_length;
    LONGLONG m_first = 1; // the kept positions, m_first to m_last; none while m_first > m_last
    LONGLONG m_last = 0;
    WPARAM m_value = 0;
};

// True while the application's busy flag is set; an engine stops at its next poll once it reads 0.
// Inline: a walk across damage polls it twice at every byte position.
inline bool ScanRunning() {
    const CVantrelApp* app = VantrelApp();
    return app && app->m_bRunning.load(std::memory_order_relaxed) != 0;
}

// Stored narrow names become wide strings, up to the first zero byte: a name whose bytes are valid UTF-8
// (as today's tools write names) is decoded; any other name widens byte for byte ("%S", 0xE9 becomes
// U+00E9), as a name in a one-byte code page always has. Only what is shown and reported changes: the
// bytes stay as the archive stores them.
CString WidenStoredName(const char* bytes);

// Where a reported entry lies in its archive: what a repaired archive copies. Each engine fills what
// its format has; fields it leaves alone keep their defaults.
struct RecoveredEntryLocation {
    LONGLONG headerOffset = -1;     // first byte of the entry's header block(s)
    LONGLONG headerSize = 0;        // bytes from headerOffset up to the stored data
    LONGLONG dataOffset = -1;       // first byte of the stored (packed) data
    LONGLONG dataSize = 0;          // stored bytes, as the scan found them
    LONGLONG trailerSize = 0;       // bytes after the data that belong to the entry (a data descriptor)
    LONGLONG nextHeaderOffset = -1; // ZIP: where the next recorded local header starts; -1 for none
    LONGLONG entryIndex = -1;       // 7z: the entry's index in the archive database
    const unsigned char* decodedData = nullptr; // 7z: the decoded bytes, valid only during the call
    LONGLONG decodedSize = 0;
};

// Receives the location of every entry an engine reports on this thread, just before the entry is
// sent to the page. The save step installs one while it walks an archive; scans shown in the page
// have none.
class RecoveredEntryObserver {
public:
    virtual ~RecoveredEntryObserver() = default;
    virtual void OnRecoveredEntry(const RecoveredFileInfo& entry, const RecoveredEntryLocation& where) = 0;
};
// Installs an observer for the calling thread (null removes it); returns the one it replaces.
RecoveredEntryObserver* SetRecoveredEntryObserver(RecoveredEntryObserver* observer);

// Sends to the page; both block until the page has handled the message.
void SendProgress(HWND notify, WPARAM permille);
void SendPositionProgress(HWND notify, LONGLONG position, LONGLONG length);

// The progress of a walk through one file, sent from the walk's thread: each Send is one message with
// the position's permille, as SendPositionProgress sends it, through a route to the page that is looked
// up once (a walk across damage sends one at every byte position).
class PositionProgress {
public:
    PositionProgress(HWND notify, LONGLONG length) : m_route(notify, WM_SCAN_PROGRESS), m_permille(length) {}
    void Send(LONGLONG position) { m_route.Send(m_permille.At(position)); }

private:
    CMessageRoute m_route;
    PositionPermille m_permille;
};
void SendRecoveredEntry(HWND notify, RecoveredFileInfo& entry, const RecoveredEntryLocation& where = {});
