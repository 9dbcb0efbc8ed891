/*
 * Holds the helpers every engine shares: it settles the scanned stretch, opens the file, reads
 * with zero padding and turns positions into permille. It also widens stored names and reports
 * entries, first to this thread's observer and then to the page.
 */
#include "EngineFrame.h"

#include "app/VantrelApp.h"

#include <cstring>

// Negative inputs become huge unsigned values. With length 100, R0 -10 and R1 50, the start is 0
// and r1 > r0 fails, so the end is 100; the signed rule gives 0 to 50.
ScanStretch ResolveRangeUnsigned(LONGLONG rangeStart, LONGLONG rangeEnd, LONGLONG length) {
    const auto r0 = static_cast<ULONGLONG>(rangeStart);
    const auto r1 = static_cast<ULONGLONG>(rangeEnd);
    const auto len = static_cast<ULONGLONG>(length);
    ScanStretch s{};
    s.start = r0 <= len ? rangeStart : 0;
    // An R0 equal to the length is kept, so the stretch is empty.
    s.end = (r1 > 0 && r1 > r0 && r1 <= len) ? rangeEnd : length;
    return s;
}

ScanStretch ResolveRangeSigned(LONGLONG rangeStart, LONGLONG rangeEnd, LONGLONG length) {
    ScanStretch s{};
    s.start = (rangeStart >= 0 && rangeStart <= length) ? rangeStart : 0;
    s.end = (rangeEnd > 0 && rangeEnd > rangeStart && rangeEnd <= length) ? rangeEnd : length;
    return s;
}

LONGLONG OpenArchiveForScan(CFile& file, const CString& path) {
    if (!file.Open(path, CFile::modeRead))
        return 0;
    const auto length = static_cast<LONGLONG>(file.GetLength());
    // The file is closed here so that on a 0 return the caller holds no open file either way.
    if (length < 1) {
        file.Close();
        return 0;
    }
    return length;
}

UINT ReadPadded(CFile& file, void* buffer, UINT count) {
    const UINT got = file.Read(buffer, count);
    // Only the tail past what was read is zeroed; a full read leaves the buffer untouched.
    if (got < count)
        std::memset(static_cast<unsigned char*>(buffer) + got, 0, count - got);
    return got;
}

WPARAM Permille(LONGLONG x, LONGLONG n) {
    const double value = static_cast<double>(x) / static_cast<double>(n) * 1000.0;
    // Out-of-range values only arise from a zero or negative n; keep the conversion defined.
    if (!(value > -9.2e18 && value < 9.2e18))
        return 0;
    const auto truncated = static_cast<LONGLONG>(value);
    // Permille(1, 3) is trunc(333.3) = 333; a negative result keeps its low 32 bits.
    return static_cast<WPARAM>(static_cast<std::uint32_t>(truncated));
}

WPARAM PositionPermille::Find(LONGLONG position) {
    // Computed before the checks, so the uncached path still returns Permille's own value.
    const WPARAM value = Permille(position, m_length);
    if (m_length < 1 || position < 0 || position > m_length) {
        m_first = 1;
        m_last = 0;
        return value;
    }
    // Permille(low) is the value, Permille(high) above it, until the two meet.
    LONGLONG low = position;
    LONGLONG high = m_length;
    // When the file's end shares the value, the whole tail is kept without a search.
    if (Permille(high, m_length) == value) {
        low = high;
    } else {
        // With length 4096 and position 10 the value is 2; 12 still gives 2 and 13 gives 3, so
        // positions 10 to 12 are kept.
        while (high - low > 1) {
            const LONGLONG middle = low + (high - low) / 2;
            (Permille(middle, m_length) == value ? low : high) = middle;
        }
    }
    // Kept from the asked position on, so an earlier position of the same value searches again.
    m_first = position;
    m_last = low;
    m_value = value;
    return value;
}

CString WidenStoredName(const char* bytes) {
    if (bytes && CString::IsValidUtf8(bytes))
        return CString::FromUtf8(bytes);
    return FormatString(L"%S", bytes);
}

void SendProgress(HWND notify, WPARAM permille) {
    SendMessageW(notify, WM_SCAN_PROGRESS, permille, 0);
}

void SendPositionProgress(HWND notify, LONGLONG position, LONGLONG length) {
    SendProgress(notify, Permille(position, length));
}

namespace {
// One slot per thread, so an observer sees only the scans run on the thread that installed it.
thread_local RecoveredEntryObserver* t_entryObserver = nullptr;
}

RecoveredEntryObserver* SetRecoveredEntryObserver(RecoveredEntryObserver* observer) {
    RecoveredEntryObserver* previous = t_entryObserver;
    t_entryObserver = observer;
    return previous;
}

void SendRecoveredEntry(HWND notify, RecoveredFileInfo& entry, const RecoveredEntryLocation& where) {
    // The observer is called before the page, while decodedData is still valid.
    if (t_entryObserver)
        t_entryObserver->OnRecoveredEntry(entry, where);
    SendMessageW(notify, WM_ADD_RECOVERED_ENTRY, reinterpret_cast<WPARAM>(&entry), 0);
}
