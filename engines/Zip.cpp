// ZIP scan engine.
//
// Limits and constants of the walk:
//   chunk                1 MiB, read from the current position; a window examines positions up to
//                        30 bytes before the end of what the read delivered, so that a whole local
//                        header lies in the buffer at every examined position
//   local header         30 bytes, signature "PK\3\4"
//   name length          a chunk-pass hit naming more than 1024 bytes is dropped
//   data descriptor      16 bytes, read so that it ends where the next recorded header starts
//   ZIP64                version needed exactly 45: the first extra block, id 1, gives the compressed
//                        size in its data bytes 8 to 15; a header whose sizes hold the 0xFFFFFFFF
//                        marker is jumped over by that size, and reports the block's sizes
//   progress             after every hit, and at every multiple of 10000 reached by single steps
//
// The seam between chunks: a window ends at its first unexamined position and the next chunk is read
// from there, so no position is examined twice and a header that straddles two chunks is examined
// whole in the second. The remainder pass examines what is left up to the end of the stretch; it may
// be longer than the stretch size modulo 1 MiB by the 30 bytes each window leaves to the next.
#include "Zip.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kDescriptorSize = 16;
constexpr unsigned kMaxNameLength = 1024;
constexpr LONGLONG kStepProgressEvery = 10000;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr unsigned kZip64VersionNeeded = 45;
constexpr unsigned kZip64BlockId = 1;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;

std::uint16_t ReadU16le(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t ReadU32le(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t ReadU64le(const unsigned char* p) {
    return static_cast<std::uint64_t>(ReadU32le(p)) | (static_cast<std::uint64_t>(ReadU32le(p + 4)) << 32);
}

struct ZipLocalFileHeader {
    std::uint32_t signature;
    std::uint16_t versionNeeded;
    std::uint16_t flags;
    std::uint32_t compressedSize;
    std::uint32_t uncompressedSize;
    std::uint16_t nameLength;
    std::uint16_t extraLength;

    static ZipLocalFileHeader Parse(const unsigned char* p) {
        return {ReadU32le(p),      ReadU16le(p + 4),  ReadU16le(p + 6),
                ReadU32le(p + 18), ReadU32le(p + 22), ReadU16le(p + 26),
                ReadU16le(p + 28)};
    }
};

// The ZIP64 extended information as the header pass keeps it: one record for the whole scan, zero
// at its start, each ZIP64 block copying its data over the record's start.
struct Zip64ExtendedInfo {
    unsigned char bytes[16] = {};
    std::int64_t UncompressedSize() const { return static_cast<std::int64_t>(ReadU64le(bytes)); }
    std::int64_t CompressedSize() const { return static_cast<std::int64_t>(ReadU64le(bytes + 8)); }
};

bool IsSignatureAt(const unsigned char* p) {
    return p[0] == 0x50 && p[1] == 0x4B && p[2] == 0x03 && p[3] == 0x04;
}

// The first position in [from, limit) where a signature starts, or limit. The caller guarantees
// that the three bytes after limit - 1 lie in the buffer.
std::size_t FindSignature(const unsigned char* buffer, std::size_t from, std::size_t limit) {
    while (from < limit) {
        const void* p = std::memchr(buffer + from, 0x50, limit - from);
        if (!p)
            return limit;
        const auto k = static_cast<std::size_t>(static_cast<const unsigned char*>(p) - buffer);
        if (IsSignatureAt(buffer + k))
            return k;
        from = k + 1;
    }
    return limit;
}

// The stored size the chunk pass jumps by: the header's, or for a ZIP64 entry (whose header holds the
// 0xFFFFFFFF marker) the compressed size of its ZIP64 block when that lies in the buffer; -1 when it
// does not. A size beyond the file is capped at the file's length.
LONGLONG StoredSizeForJump(const ZipLocalFileHeader& header, const unsigned char* buffer, std::size_t at,
                           std::size_t got, LONGLONG length) {
    if (header.compressedSize != kZip64Marker)
        return header.compressedSize;
    const std::size_t extra = at + kLocalHeaderSize + header.nameLength;
    if (header.extraLength < 20 || extra + header.extraLength > got)
        return -1;
    if (ReadU16le(buffer + extra) != kZip64BlockId || ReadU16le(buffer + extra + 2) < 16)
        return -1;
    const std::uint64_t stored = ReadU64le(buffer + extra + 4 + 8);
    return stored > static_cast<std::uint64_t>(length) ? length : static_cast<LONGLONG>(stored);
}

} // namespace

IMPLEMENT_DYNAMIC(Zip, CWnd)

BEGIN_MESSAGE_MAP(Zip, CWnd)
END_MESSAGE_MAP()

Zip::Zip() = default;

Zip::~Zip() {
    if (m_file.IsOpen())
        m_file.Close();
    m_arrHeaderOffsets.RemoveAll();
}

BOOL Zip::ScanArchive(const CString& path) {
    try {
        return Scan(path);
    } catch (...) {
        m_file.Close();
        return FALSE;
    }
}

BOOL Zip::Scan(const CString& path) {
    LONGLONG length = 0;
    if (!OpenArchiveForScan(m_file, path, &length))
        return FALSE;
    const ScanStretch stretch = ResolveRangeUnsigned(m_nRangeStart, m_nRangeEnd, length);
    m_file.Seek(stretch.start, CFile::begin);
    const LONGLONG size = stretch.end - stretch.start;
    const LONGLONG wholeChunks = size / kScanChunk;

    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kScanChunk]);
    if (!buffer) {
        m_file.Close();
        return FALSE;
    }
    ChunkPass(stretch.start, stretch.end, length, wholeChunks, buffer.get());
    buffer.reset();
    RemainderPass(stretch.end, length);
    HeaderPass(length);
    return m_arrHeaderOffsets.IsEmpty() ? FALSE : TRUE;
}

// Single steps from one position to another send the permille of every multiple of 10000 they reach.
// The stop flag is read after each of those sends; when it reads 0 the walk stops there.
bool Zip::StepTo(LONGLONG from, LONGLONG to, LONGLONG length, LONGLONG* stoppedAt) {
    for (LONGLONG m = (from / kStepProgressEvery + 1) * kStepProgressEvery; m <= to; m += kStepProgressEvery) {
        SendPositionProgress(m_hWndNotify, m, length);
        if (!ScanRunning()) {
            *stoppedAt = m;
            return false;
        }
    }
    return true;
}

void Zip::ChunkPass(LONGLONG start, LONGLONG end, LONGLONG length, LONGLONG wholeChunks, unsigned char* buffer) {
    LONGLONG position = start;
    for (LONGLONG chunk = 0; chunk < wholeChunks && ScanRunning();) {
        const LONGLONG base = position;
        if (base >= end)
            break;
        m_file.Seek(base, CFile::begin);
        const auto want = static_cast<UINT>(std::min<LONGLONG>(kScanChunk, end - base));
        const std::size_t got = m_file.Read(buffer, want);
        const std::size_t bound = got > kLocalHeaderSize ? got - kLocalHeaderSize : 0;

        std::size_t i = 0;
        LONGLONG advance = 1;
        bool jumped = false;
        while (i < bound) {
            const std::size_t hit = FindSignature(buffer, i, bound);
            LONGLONG stoppedAt = 0;
            if (!StepTo(base + static_cast<LONGLONG>(i), base + static_cast<LONGLONG>(hit), length, &stoppedAt)) {
                i = static_cast<std::size_t>(stoppedAt - base);
                break;
            }
            i = hit;
            if (i >= bound || !ScanRunning())
                break;

            const ZipLocalFileHeader header = ZipLocalFileHeader::Parse(buffer + i);
            if (header.nameLength > kMaxNameLength) {
                i += kLocalHeaderSize;
                SendPositionProgress(m_hWndNotify, base + static_cast<LONGLONG>(i), length);
                continue;
            }
            m_arrHeaderOffsets.Add(base + static_cast<LONGLONG>(i));
            const LONGLONG stored = StoredSizeForJump(header, buffer, i, got, length);
            if (stored < 0) {
                // A ZIP64 entry whose real size is not in the buffer: nothing to jump by.
                i += kLocalHeaderSize;
                SendPositionProgress(m_hWndNotify, base + static_cast<LONGLONG>(i), length);
                continue;
            }
            const LONGLONG dataEnd = static_cast<LONGLONG>(i + kLocalHeaderSize) + stored;
            const LONGLONG jump = dataEnd / kScanChunk;
            if (jump > 0) {
                position = base + jump * kScanChunk;
                advance = jump;
                jumped = true;
                SendPositionProgress(m_hWndNotify, position, length);
                break;
            }
            i = static_cast<std::size_t>(dataEnd);
            SendPositionProgress(m_hWndNotify, base + static_cast<LONGLONG>(i), length);
        }
        if (!jumped)
            position = base + static_cast<LONGLONG>(i);
        chunk += advance;
        if (got == 0)
            break;
    }
    m_file.Seek(position, CFile::begin);
}

void Zip::RemainderPass(LONGLONG end, LONGLONG length) {
    LONGLONG piece = static_cast<LONGLONG>(m_file.GetPosition());
    if (piece >= end)
        return;
    const auto capacity = static_cast<std::size_t>(std::min<LONGLONG>(end - piece, kScanChunk));
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[capacity]);
    if (!buffer)
        return;

    // The stretch is read in pieces of at most 1 MiB; each piece starts at the first position the one
    // before left unexamined.
    while (piece < end && ScanRunning()) {
        m_file.Seek(piece, CFile::begin);
        const auto want = static_cast<UINT>(std::min<LONGLONG>(end - piece, static_cast<LONGLONG>(capacity)));
        const std::size_t got = m_file.Read(buffer.get(), want);
        if (got < 4)
            return;
        const std::size_t bound = got - 3; // positions at which a signature still fits
        std::size_t j = 0;
        while (j < bound) {
            const std::size_t hit = FindSignature(buffer.get(), j, bound);
            LONGLONG stoppedAt = 0;
            if (!StepTo(piece + static_cast<LONGLONG>(j), piece + static_cast<LONGLONG>(hit), length, &stoppedAt))
                return;
            j = hit;
            if (j >= bound || !ScanRunning())
                break;
            m_arrHeaderOffsets.Add(piece + static_cast<LONGLONG>(j));
            j += 4;
            SendPositionProgress(m_hWndNotify, piece + static_cast<LONGLONG>(j), length);
        }
        if (piece + static_cast<LONGLONG>(got) >= end || !ScanRunning())
            return;
        piece += static_cast<LONGLONG>(j);
    }
}

void Zip::HeaderPass(LONGLONG length) {
    const int count = m_arrHeaderOffsets.GetSize();
    if (count == 0) {
        m_file.Close();
        SendProgress(m_hWndNotify, 1000);
        return;
    }
    Zip64ExtendedInfo zip64;
    SendProgress(m_hWndNotify, 0);
    for (int i = 0; i < count && ScanRunning(); ++i) {
        SendProgress(m_hWndNotify, Permille(i, count));
        const LONGLONG offset = m_arrHeaderOffsets[i];

        unsigned char raw[kLocalHeaderSize] = {};
        m_file.Seek(offset, CFile::begin);
        m_file.Read(raw, sizeof raw);
        const ZipLocalFileHeader header = ZipLocalFileHeader::Parse(raw);
        if (header.signature != kLocalHeaderSignature)
            continue;

        LONGLONG compressed = header.compressedSize;
        LONGLONG uncompressed = header.uncompressedSize;

        if (offset + static_cast<LONGLONG>(kLocalHeaderSize) + 12 < length && (header.flags & 8) && i + 1 < count) {
            unsigned char descriptor[kDescriptorSize] = {};
            m_file.Seek(m_arrHeaderOffsets[i + 1] - static_cast<LONGLONG>(kDescriptorSize), CFile::begin);
            m_file.Read(descriptor, sizeof descriptor);
            if (header.compressedSize == 0 && header.uncompressedSize == 0) {
                compressed = ReadU32le(descriptor + 8);
                uncompressed = ReadU32le(descriptor + 12);
            }
            m_file.Seek(offset + static_cast<LONGLONG>(kLocalHeaderSize), CFile::begin);
        }

        const LONGLONG nameEnd = offset + static_cast<LONGLONG>(kLocalHeaderSize) + header.nameLength;
        if (nameEnd >= length)
            continue;
        std::unique_ptr<char[]> name(new (std::nothrow) char[header.nameLength + 1u]());
        if (!name)
            continue;
        m_file.Seek(offset + static_cast<LONGLONG>(kLocalHeaderSize), CFile::begin);
        m_file.Read(name.get(), header.nameLength);

        if (header.versionNeeded == kZip64VersionNeeded && nameEnd + header.extraLength < length) {
            std::unique_ptr<unsigned char[]> extra(new (std::nothrow) unsigned char[header.extraLength + 1u]());
            if (extra) {
                m_file.Seek(nameEnd, CFile::begin);
                m_file.Read(extra.get(), header.extraLength);
                if (header.extraLength >= 4 && ReadU16le(extra.get()) == kZip64BlockId) {
                    const std::size_t copy = std::min<std::size_t>(
                        {ReadU16le(extra.get() + 2), sizeof zip64.bytes, header.extraLength - 4u});
                    std::memcpy(zip64.bytes, extra.get() + 4, copy);
                    compressed = zip64.CompressedSize();
                    // 0xFFFFFFFF in the header only says "see the ZIP64 block"; report the real size.
                    if (header.uncompressedSize == kZip64Marker && copy >= 8)
                        uncompressed = zip64.UncompressedSize();
                } else {
                    compressed = header.compressedSize;
                }
            }
        }

        RecoveredFileInfo entry;
        entry.m_strFileName = WidenStoredName(name.get());
        entry.m_nCompressedSize = compressed;
        entry.m_nUncompressedSize = uncompressed;
        RecoveredEntryLocation where;
        where.headerOffset = offset;
        where.headerSize = static_cast<LONGLONG>(kLocalHeaderSize) + header.nameLength + header.extraLength;
        where.dataOffset = offset + where.headerSize;
        where.dataSize = compressed;
        // A data descriptor fills the gap up to the next recorded header.
        if ((header.flags & 8) && i + 1 < count)
            where.trailerSize = std::max<LONGLONG>(0, m_arrHeaderOffsets[i + 1] - where.dataOffset - compressed);
        SendRecoveredEntry(m_hWndNotify, entry, where);
    }
    m_file.Close();
    SendProgress(m_hWndNotify, 1000);
}
