// RAR scan engine.
//
// Limits and constants of the walk:
//   block header       7 bytes open every block: HEAD_CRC (2), HEAD_TYPE (1), HEAD_FLAGS (2),
//                      HEAD_SIZE (2); no checksum is ever tested
//   marker             the first 7 bytes of the range, never compared
//   main header        the 13 bytes after the marker; type 0x73 starts the walk at the block after it
//   candidate types    0x74 to 0x7A; the end-of-archive type 0x7B is none
//   file header        type 0x74, a 32-byte fixed part; with flag 0x100 (a large file) 8 more bytes,
//                      the high halves of the sizes
//   normal header      packed size below the file's length, name of at most 512 bytes, host system 1
//                      to 5, HEAD_SIZE at least its 32-byte fixed part, the whole block inside the file
//   large-file header  packed size (64-bit, signed: one of 2^63 or more reads as negative and moves
//                      nothing) below the file's length, HEAD_SIZE from 40 to 1024; its packed data is
//                      read through in 1 MiB blocks. Listed only when its packed size is not negative,
//                      its name of 1 to 512 bytes fits behind the high halves, its host system is 1 to
//                      5 and the whole block lies inside the file; otherwise passed over unlisted, the
//                      walk going on exactly as for a listed one. An unpacked size is unsigned 64-bit:
//                      one of 2^63 or more is listed as 2^63 - 1
//   name               NAME_SIZE bytes ending 5 bytes before the end of the block or, when the first
//                      of those is zero, the block's last NAME_SIZE bytes; only a place wholly inside
//                      the block, and for a large-file header behind its first 40 bytes, is used
//   packed data        of a normal header passed over by forward moves of 1 MiB, then the remainder
//   progress           at every candidate, and at every multiple of 1000 that resynchronisation reaches
//
// The walk moves between two states, P being the position of the block whose 7 bytes were read last:
//   CANDIDATE  the 7 bytes at P carry a candidate type. The header at P is tested; one that passes
//              takes the walk past its packed data to the next block, whose 7 bytes are read and
//              taken as the next candidate at once (even beyond the end of the range, as long as they
//              lie in the file). One that fails goes to RESYNC, and so does one that passes but whose
//              packed data would end beyond the end of the file (a false header in damage, or one
//              cut off by the end), after it is listed if it is: passing over its data would leave
//              the file.
//   RESYNC     P moves on one byte at a time until the 7 bytes at P carry a candidate type
//              (CANDIDATE) or fewer than 7 bytes are left before the end of the range (the end).
// A stop seen in either state shows the notice and ends the walk. Every header that passes moves P
// forward by at least its fixed part, so every walk ends.
#include "Rar.h"

#include "ByteOrder.h"
#include "RarFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace {

using namespace rar_format;

constexpr unsigned kFirstCandidateType = kFileHeaderType;
constexpr unsigned kCandidateTypes = 7; // 0x74 to 0x7A
constexpr unsigned kMaxNameSize = 512;
constexpr unsigned kMaxLargeHeaderSize = 1024;
constexpr unsigned kFirstHostOs = 1;
constexpr unsigned kLastHostOs = 5;
constexpr std::size_t kNameBeforeBlockEnd = 5; // the extended time that usually follows a name
constexpr LONGLONG kResyncProgressEvery = 1000;
constexpr std::size_t kResyncSpan = 64 * 1024; // bytes read at once while resynchronising
constexpr LONGLONG kMoveMask = kScanChunk - 1;
constexpr wchar_t kStopNotice[] = L"ABORTED BY USER ..";

bool IsCandidateType(unsigned char type) {
    return static_cast<unsigned char>(type - kFirstCandidateType) < kCandidateTypes;
}

// The top bit of each byte of a word that is a candidate type. With below and above the types just
// outside the candidates (0x73 and 0x7B), for a byte b below 0x80 both (0x7F + above) - b and
// b + (0x7F - below) have their top bit set exactly when below < b < above, and neither carries into
// the next byte; ~word drops the bytes from 0x80 up.
std::uint64_t CandidateTypeBits(std::uint64_t word) {
    constexpr std::uint64_t ones = ~0ULL / 255;
    constexpr std::uint64_t below = kFirstCandidateType - 1;
    constexpr std::uint64_t above = kFirstCandidateType + kCandidateTypes;
    const std::uint64_t low = word & (ones * 0x7F);
    return (ones * (0x7F + above) - low) & ~word & (low + ones * (0x7F - below)) & (ones * 0x80);
}

// The first of `count` positions whose type byte, the third of its 7 bytes, is a candidate type, or
// `count`; position k starts at bytes + k. Damage holds few candidates, so 8 positions are tested at
// once. The 7 bytes of every position must be readable.
std::size_t FindCandidate(const unsigned char* bytes, std::size_t count) {
    const unsigned char* types = bytes + kHeadTypeAt;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, types + i, sizeof word);
        if (const std::uint64_t bits = CandidateTypeBits(word); bits != 0) {
            const int first =
                std::endian::native == std::endian::little ? std::countr_zero(bits) : std::countl_zero(bits);
            return i + static_cast<std::size_t>(first) / 8;
        }
    }
    while (i < count && !IsCandidateType(types[i]))
        ++i;
    return i;
}

// The fields of a file header that the walk uses, with the high halves of a large file (0 when the
// header has none).
struct RarFileHeader {
    unsigned type = 0;
    unsigned flags = 0;
    unsigned headSize = 0;
    std::uint32_t packSize = 0;
    std::uint32_t unpSize = 0;
    unsigned hostOs = 0;
    unsigned nameSize = 0;
    std::uint32_t highPackSize = 0;
    std::uint32_t highUnpSize = 0;

    static RarFileHeader Parse(const unsigned char (&bytes)[kLargeFileHeaderSize]) {
        RarFileHeader h;
        h.type = bytes[kHeadTypeAt];
        h.flags = LoadU16LE(bytes + kHeadFlagsAt);
        h.headSize = LoadU16LE(bytes + kHeadSizeAt);
        h.packSize = LoadU32LE(bytes + kPackSizeAt);
        h.unpSize = LoadU32LE(bytes + kUnpSizeAt);
        h.hostOs = bytes[kHostOsAt];
        h.nameSize = LoadU16LE(bytes + kNameSizeAt);
        h.highPackSize = LoadU32LE(bytes + kHighPackSizeAt);
        h.highUnpSize = LoadU32LE(bytes + kHighUnpSizeAt);
        return h;
    }
};

// The name of a file header: NAME_SIZE bytes that end 5 bytes before the end of the header block
// or, when the first of those is zero, the last NAME_SIZE bytes of the block. A place that does not
// lie wholly inside the block at or behind `from` (0 for a normal header, the 40 bytes of the fixed
// part and the high halves for a large file) is not used; with neither place inside, the name is
// empty. `name` holds NAME_SIZE + 2 zero bytes.
void TakeName(const unsigned char* block, unsigned headSize, unsigned nameSize, std::size_t from,
              char* name) {
    const long first = static_cast<long>(from);
    const long ending = static_cast<long>(headSize) - static_cast<long>(nameSize);
    const long beforeTail = ending - static_cast<long>(kNameBeforeBlockEnd);
    if (beforeTail >= first)
        std::memcpy(name, block + beforeTail, nameSize);
    if (name[0] == 0 && ending >= first)
        std::memcpy(name, block + ending, nameSize);
}

class RarWalk {
public:
    RarWalk(CFile& file, HWND notify, LONGLONG length, LONGLONG end)
        : m_file(file), m_notify(notify), m_length(length), m_end(end),
          m_headerBlock(std::make_unique<unsigned char[]>(kMaxHeaderSize)),
          m_span(std::make_unique<unsigned char[]>(kResyncSpan)) {}

    // Walks from the start of the range until the end of the range or a stop.
    void Run(LONGLONG start);

private:
    // Where the candidate step leaves the walk.
    enum class Outcome {
        Moved,   // P stands at the next block, its 7 bytes read
        Resync,  // go on one byte after P
        Stopped, // a stop was seen
    };

    void Start(LONGLONG start);
    Outcome TryCandidate();
    Outcome TryNormalHeader(const RarFileHeader& header);
    Outcome TryLargeFileHeader(const RarFileHeader& header);
    // Lists the file whose header block at P has been read whole; its name is taken from behind
    // `nameFrom`, and its packed data follows the block.
    void ListFile(const RarFileHeader& header, std::size_t nameFrom, LONGLONG packed, LONGLONG unpacked);
    // True when the header block at P and the packed data after it would end beyond the end of the
    // file; packed is below the file's length.
    bool DataRunsPastTheEnd(unsigned headSize, LONGLONG packed) const {
        return packed > m_length - m_position - static_cast<LONGLONG>(headSize);
    }
    bool MoveOverPackedData(std::uint32_t packSize);
    bool ReadThroughPackedData(LONGLONG packed);
    Outcome ReadNextBlock();
    bool Resync();
    const unsigned char* SpanAt(LONGLONG position, std::size_t* available);
    bool Cross(LONGLONG from, LONGLONG to);
    void ShowStopNotice() { AfxMessageBox(kStopNotice, MB_OK); }

    CFile& m_file;
    const HWND m_notify;
    const LONGLONG m_length; // L
    const LONGLONG m_end;    // E
    LONGLONG m_position = 0; // P
    unsigned char m_head[kBlockHeaderSize] = {};
    std::unique_ptr<unsigned char[]> m_headerBlock; // the header block of the candidate at P
    std::unique_ptr<unsigned char[]> m_span;        // the bytes RESYNC examines
    LONGLONG m_spanStart = 0;
    std::size_t m_spanLength = 0;
    std::unique_ptr<unsigned char[]> m_dataBlock; // 1 MiB of a large file's packed data, on first use
};

void RarWalk::Run(LONGLONG start) {
    Start(start);
    // RESYNC tests every position it reaches against the end of the range and the stop flag; this is
    // that test for the first block.
    if (m_position + static_cast<LONGLONG>(kBlockHeaderSize) >= m_end || !ScanRunning())
        return;
    for (;;) {
        if (IsCandidateType(m_head[kHeadTypeAt])) {
            const Outcome outcome = TryCandidate();
            if (outcome == Outcome::Moved)
                continue;
            if (outcome == Outcome::Stopped) {
                ShowStopNotice();
                return;
            }
        }
        if (!Resync())
            return;
    }
}

// The marker's 7 bytes, then the main header's 13. A main header (type 0x73) puts the first block
// right after it; otherwise the marker's 7 bytes are the first candidate. A main header that says it
// is shorter than its 13 bytes is taken as 13 bytes long, and its flag for added data (0x8000) is
// not followed: a main header carries none, and RESYNC crosses whatever lies between it and the next
// block.
void RarWalk::Start(LONGLONG start) {
    m_file.Seek(start, CFile::begin);
    ReadPadded(m_file, m_head, kBlockHeaderSize);
    unsigned char mainHeader[kMainHeaderSize];
    ReadPadded(m_file, mainHeader, kMainHeaderSize);
    m_position = start;

    if (mainHeader[kHeadTypeAt] != kMainHeaderType)
        return;
    const std::size_t headSize = LoadU16LE(mainHeader + kHeadSizeAt);
    m_position = start + static_cast<LONGLONG>(kBlockHeaderSize + std::max(headSize, kMainHeaderSize));
    m_file.Seek(m_position, CFile::begin);
    ReadPadded(m_file, m_head, kBlockHeaderSize);
}

// CANDIDATE: the 7 bytes at P carry a candidate type.
RarWalk::Outcome RarWalk::TryCandidate() {
    if (!ScanRunning())
        return Outcome::Stopped;
    SendPositionProgress(m_notify, m_position, m_length);
    // Only a file header can pass; the other candidate types fail every test below.
    if (m_head[kHeadTypeAt] != kFileHeaderType)
        return Outcome::Resync;

    unsigned char fixed[kLargeFileHeaderSize] = {};
    m_file.Seek(m_position, CFile::begin);
    ReadPadded(m_file, fixed, kFileHeaderSize);
    if (RarFileHeader::Parse(fixed).flags & kLargeFileFlag) {
        ReadPadded(m_file, fixed + kFileHeaderSize, kLargeFileHeaderSize - kFileHeaderSize);
        return TryLargeFileHeader(RarFileHeader::Parse(fixed));
    }
    return TryNormalHeader(RarFileHeader::Parse(fixed));
}

RarWalk::Outcome RarWalk::TryNormalHeader(const RarFileHeader& header) {
    // A HEAD_SIZE below the fixed part would leave the walk where it is.
    if (header.type != kFileHeaderType || header.packSize >= m_length || header.nameSize > kMaxNameSize ||
        header.hostOs < kFirstHostOs || header.hostOs > kLastHostOs || header.headSize < kFileHeaderSize)
        return Outcome::Resync;

    m_file.Seek(m_position, CFile::begin);
    // A header block cut off by the end of the file has no data left and perhaps not all its name.
    if (m_file.Read(m_headerBlock.get(), header.headSize) < header.headSize)
        return Outcome::Resync;

    ListFile(header, 0, header.packSize, header.unpSize);
    if (DataRunsPastTheEnd(header.headSize, header.packSize))
        return Outcome::Resync;
    if (!MoveOverPackedData(header.packSize))
        return Outcome::Stopped;
    return ReadNextBlock();
}

RarWalk::Outcome RarWalk::TryLargeFileHeader(const RarFileHeader& header) {
    const auto packed =
        static_cast<LONGLONG>((static_cast<std::uint64_t>(header.highPackSize) << 32) | header.packSize);
    if (header.type != kFileHeaderType || packed >= m_length || header.headSize > kMaxLargeHeaderSize ||
        header.headSize < kLargeFileHeaderSize)
        return Outcome::Resync;

    // Damage holds many bytes that pass the tests above; only a header whose packed size can lie in
    // the file and that also passes a normal header's tests, with its name behind the high halves, is
    // listed. The walk goes on alike either way.
    const bool listed = packed >= 0 && header.nameSize > 0 && header.nameSize <= kMaxNameSize &&
                        header.hostOs >= kFirstHostOs && header.hostOs <= kLastHostOs &&
                        kLargeFileHeaderSize + header.nameSize <= header.headSize;
    const bool runsPastTheEnd = DataRunsPastTheEnd(header.headSize, packed);
    if (runsPastTheEnd && !listed)
        return Outcome::Resync;
    // Reading the header block leaves the file at its end.
    m_file.Seek(m_position, CFile::begin);
    // As for a normal header, a header block cut off by the end of the file is not listed.
    if (m_file.Read(m_headerBlock.get(), header.headSize) == header.headSize && listed) {
        const std::uint64_t unpacked =
            (static_cast<std::uint64_t>(header.highUnpSize) << 32) | header.unpSize;
        ListFile(header, kLargeFileHeaderSize, packed, ListedSize(unpacked));
    }
    if (runsPastTheEnd)
        return Outcome::Resync;
    if (!ReadThroughPackedData(packed))
        return Outcome::Stopped;
    return ReadNextBlock();
}

void RarWalk::ListFile(const RarFileHeader& header, std::size_t nameFrom, LONGLONG packed,
                       LONGLONG unpacked) {
    char name[kMaxNameSize + 2] = {};
    TakeName(m_headerBlock.get(), header.headSize, header.nameSize, nameFrom, name);
    RecoveredFileInfo entry;
    entry.m_strFileName = WidenStoredName(name);
    entry.m_nCompressedSize = packed;
    entry.m_nUncompressedSize = unpacked;
    RecoveredEntryLocation where;
    where.headerOffset = m_position;
    where.headerSize = header.headSize;
    where.dataOffset = m_position + header.headSize;
    where.dataSize = packed;
    SendRecoveredEntry(m_notify, entry, where);
}

// Forward moves of 1 MiB, a stop ending them, then the remainder. False when a stop was seen.
bool RarWalk::MoveOverPackedData(std::uint32_t packSize) {
    const LONGLONG moves = static_cast<LONGLONG>(packSize) / kScanChunk;
    for (LONGLONG i = 0; i < moves; ++i) {
        m_file.Seek(kScanChunk, CFile::current);
        if (!ScanRunning())
            break;
    }
    if (const LONGLONG rest = static_cast<LONGLONG>(packSize) & kMoveMask; rest != 0)
        m_file.Seek(rest, CFile::current);
    return ScanRunning();
}

// Reads of 1 MiB, a stop ending them, then the remainder; a block whose buffer cannot be allocated
// is left unread, and reading stops where the file ends. A packed size that reads as negative moves
// nothing. False when a stop was seen.
bool RarWalk::ReadThroughPackedData(LONGLONG packed) {
    if (!m_dataBlock)
        m_dataBlock.reset(new (std::nothrow) unsigned char[kScanChunk]);
    auto readBlock = [this](LONGLONG size) {
        return !m_dataBlock || m_file.Read(m_dataBlock.get(), static_cast<UINT>(size)) == size;
    };
    bool more = true;
    for (LONGLONG i = 0; i < packed / kScanChunk && more; ++i) {
        more = readBlock(kScanChunk);
        if (!ScanRunning())
            break;
    }
    if (const LONGLONG rest = packed % kScanChunk; rest > 0 && more)
        readBlock(rest);
    return ScanRunning();
}

// After a header that passed: P is where the file stands; the next block's 7 bytes are read when
// they lie in the file.
RarWalk::Outcome RarWalk::ReadNextBlock() {
    m_position = static_cast<LONGLONG>(m_file.GetPosition());
    if (m_position + static_cast<LONGLONG>(kBlockHeaderSize) >= m_length)
        return Outcome::Resync;
    ReadPadded(m_file, m_head, kBlockHeaderSize);
    return Outcome::Moved;
}

// RESYNC: P moves on one byte at a time. True with P at a candidate whose 7 bytes are in the block
// header; false when the walk ends, at the end of the range or after a stop and its notice.
bool RarWalk::Resync() {
    if (!ScanRunning()) {
        ShowStopNotice();
        return false;
    }
    // The last position whose 7 bytes end before the end of the range.
    const LONGLONG last = m_end - static_cast<LONGLONG>(kBlockHeaderSize) - 1;
    LONGLONG position = m_position + 1;
    while (position <= last) {
        std::size_t available = 0;
        const unsigned char* bytes = SpanAt(position, &available);
        if (available < kBlockHeaderSize)
            break; // the file ended before its length said
        const LONGLONG through =
            std::min(last, position + static_cast<LONGLONG>(available - kBlockHeaderSize));
        const LONGLONG at =
            position +
            static_cast<LONGLONG>(FindCandidate(bytes, static_cast<std::size_t>(through - position + 1)));
        if (!Cross(position, std::min(at, through)))
            return false;
        if (at <= through) {
            m_position = at;
            std::memcpy(m_head, bytes + (at - position), kBlockHeaderSize);
            return true;
        }
        position = through + 1;
    }
    // Fewer than 7 bytes are left before the end of the range: the walk ends at this position.
    m_position = position;
    Cross(position, position);
    return false;
}

// The bytes of the file from a position on, read a span at a time up to the end of the range.
const unsigned char* RarWalk::SpanAt(LONGLONG position, std::size_t* available) {
    const LONGLONG spanEnd = m_spanStart + static_cast<LONGLONG>(m_spanLength);
    if (position < m_spanStart || position + static_cast<LONGLONG>(kBlockHeaderSize) > spanEnd) {
        m_file.Seek(position, CFile::begin);
        const LONGLONG want = std::min<LONGLONG>(static_cast<LONGLONG>(kResyncSpan), m_end - position);
        m_spanLength = m_file.Read(m_span.get(), static_cast<UINT>(want));
        m_spanStart = position;
    }
    *available = static_cast<std::size_t>(m_spanStart + static_cast<LONGLONG>(m_spanLength) - position);
    return m_span.get() + (position - m_spanStart);
}

// Crosses the positions from..to: every multiple of 1000 among them is sent as progress, and a stop
// seen after it or at the last position shows the notice and ends the walk (false).
bool RarWalk::Cross(LONGLONG from, LONGLONG to) {
    LONGLONG multiple = (from + kResyncProgressEvery - 1) / kResyncProgressEvery * kResyncProgressEvery;
    for (; multiple <= to; multiple += kResyncProgressEvery) {
        SendPositionProgress(m_notify, multiple, m_length);
        if (!ScanRunning()) {
            ShowStopNotice();
            return false;
        }
    }
    if (!ScanRunning()) {
        ShowStopNotice();
        return false;
    }
    return true;
}

} // namespace

IMPLEMENT_DYNAMIC(rar, CWnd)

BEGIN_MESSAGE_MAP(rar, CWnd)
END_MESSAGE_MAP()

rar::rar() = default;

rar::~rar() = default;

BOOL rar::ScanArchive(CString path) {
    try {
        CFile file;
        const LONGLONG length = OpenArchiveForScan(file, path);
        if (length < 1)
            return FALSE;
        const ScanStretch stretch = ResolveRangeUnsigned(m_nRangeStart, m_nRangeEnd, length);
        RarWalk walk(file, m_hWndNotify, length, stretch.end);
        walk.Run(stretch.start);
        file.Close();
        SendProgress(m_hWndNotify, 1000);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}
