// ZIP scan engine.
//
// Limits and constants of the walk:
//   chunk                1 MiB, read from the current position; a window examines positions up to
//                        30 bytes before the end of what the read delivered, so that a whole local
//                        header lies in the buffer at every examined position
//   local header         30 bytes, signature "PK\3\4"
//   name length          a chunk-pass hit naming more than 1024 bytes is dropped
//   data descriptor      16 bytes, read so that it ends where the next recorded header starts
//   ZIP64                version needed exactly 45, or a size holding the 0xFFFFFFFF marker: the first
//                        extra block of id 1, found block by block, gives the compressed size in its
//                        data bytes 8 to 15; a header whose sizes hold the marker is jumped over by
//                        that size, and reports the block's sizes. Sizes are unsigned 64-bit: one of
//                        2^63 or more is listed as 2^63 - 1
//   jump                 stored data that would end beyond the end of the file is not jumped over (a
//                        false header in damage, or one cut off by the end): the window steps on 30
//                        bytes, as after a dropped hit
//   stop                 the flag is read before every position
//   progress             after every hit, and at every multiple of 10000 reached by single steps
//
// The seam between chunks: a window ends at its first unexamined position and the next chunk is read
// from there, so no position is examined twice and a header that straddles two chunks is examined
// whole in the second. The remainder pass examines what is left up to the end of the stretch; it may
// be longer than the stretch size modulo 1 MiB by the 30 bytes each window leaves to the next.
#include "Zip.h"

#include "ZipFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

using namespace zip_format;

constexpr LONGLONG kHeaderSize = kLocalHeaderSize; // as file offsets count
constexpr unsigned kMaxNameLength = 1024;
constexpr LONGLONG kStepProgressEvery = 10000;
constexpr unsigned char kSignatureFirstByte = kLocalHeaderSignature & 0xFF;
constexpr LONGLONG kNoNextHeader = -1;

// The ZIP64 extended information as the header pass keeps it: one record for the whole scan, zero
// at its start, each ZIP64 block copying its data over the record's start.
struct Zip64ExtendedInfo {
    unsigned char bytes[kZip64LocalDataSize] = {};
    LONGLONG UncompressedSize() const { return ListedSize(LoadU64LE(bytes + kZip64UncompressedSizeAt)); }
    LONGLONG CompressedSize() const { return ListedSize(LoadU64LE(bytes + kZip64CompressedSizeAt)); }
};

// The header pass reads the ZIP64 block of an entry whose version needed is 45, and of one whose
// header holds the marker in a size field whatever its version says.
bool TakesZip64Path(const ZipLocalFileHeader& header) {
    return header.versionNeeded == kZip64VersionNeeded || header.compressedSize == kZip64Marker ||
           header.uncompressedSize == kZip64Marker;
}

bool IsSignatureAt(const unsigned char* p) {
    return LoadU32LE(p) == kLocalHeaderSignature;
}

// The first position in [from, limit) where a signature starts, or limit. The caller guarantees
// that the three bytes after limit - 1 lie in the buffer.
std::size_t FindSignature(const unsigned char* buffer, std::size_t from, std::size_t limit) {
    while (from < limit) {
        const void* p = std::memchr(buffer + from, kSignatureFirstByte, limit - from);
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
// 0xFFFFFFFF marker) the compressed size of its ZIP64 block when the extra field lies in the buffer.
// False when there is none.
bool StoredSizeForJump(const ZipLocalFileHeader& header, const unsigned char* buffer, std::size_t at,
                       std::size_t got, std::uint64_t* stored) {
    if (header.compressedSize != kZip64Marker) {
        *stored = header.compressedSize;
        return true;
    }
    const std::size_t extra = at + kLocalHeaderSize + header.nameLength;
    ExtraBlockData block;
    if (extra + header.extraLength > got || !FindZip64Block(buffer + extra, header.extraLength, &block) ||
        block.size < kZip64LocalDataSize)
        return false;
    *stored = LoadU64LE(block.data + kZip64CompressedSizeAt);
    return true;
}

// A header the header pass reads: where it starts, and where the next recorded one starts
// (kNoNextHeader for the last).
struct HeaderPlace {
    LONGLONG offset;
    LONGLONG next;
    bool HasNext() const { return next != kNoNextHeader; }
};

// The sizes the header pass reports for an entry.
struct EntrySizes {
    LONGLONG compressed;
    LONGLONG uncompressed;
};

// Reads the 30 bytes at the offset as a local header; false when they do not start with the signature.
bool ReadLocalHeader(CFile& file, LONGLONG offset, ZipLocalFileHeader* header) {
    unsigned char raw[kLocalHeaderSize];
    file.Seek(offset, CFile::begin);
    ReadPadded(file, raw, sizeof raw);
    *header = ZipLocalFileHeader::Parse(raw);
    return header->signature == kLocalHeaderSignature;
}

// An entry whose CRC and sizes follow its data: the 16 bytes that end where the next recorded header
// begins are its data descriptor, with or without the descriptor's signature; their sizes stand when
// the header's are both 0. Leaves the file right after the header.
void ApplyDataDescriptor(CFile& file, const ZipLocalFileHeader& header, const HeaderPlace& place,
                         LONGLONG length, EntrySizes* sizes) {
    if (place.offset + kHeaderSize + static_cast<LONGLONG>(kDescriptorFieldsSize) >= length ||
        !header.HasDataDescriptor() || !place.HasNext())
        return;
    unsigned char descriptor[kDescriptorSize];
    file.Seek(place.next - static_cast<LONGLONG>(kDescriptorSize), CFile::begin);
    ReadPadded(file, descriptor, sizeof descriptor);
    if (header.compressedSize == 0 && header.uncompressedSize == 0) {
        const unsigned char* fields = descriptor + kDescriptorSignatureSize;
        sizes->compressed = LoadU32LE(fields + kDescriptorCompressedSizeAt);
        sizes->uncompressed = LoadU32LE(fields + kDescriptorUncompressedSizeAt);
    }
    file.Seek(place.offset + kHeaderSize, CFile::begin);
}

// The stored name, zero-ended; null when it would reach the end of the file or its buffer cannot be
// allocated (the entry is then not reported).
std::unique_ptr<char[]> ReadStoredName(CFile& file, const ZipLocalFileHeader& header, LONGLONG offset,
                                       LONGLONG length) {
    if (offset + kHeaderSize + header.nameLength >= length)
        return nullptr;
    std::unique_ptr<char[]> name(new (std::nothrow) char[header.nameLength + 1u]);
    if (!name)
        return nullptr;
    file.Seek(offset + kHeaderSize, CFile::begin);
    ReadPadded(file, name.get(), header.nameLength);
    name[header.nameLength] = 0;
    return name;
}

// The ZIP64 path, taken when the extra field lies before the end of the file. The field's ZIP64 block
// is copied over the start of the record (at most 16 bytes, never more than the field holds) and the
// record's compressed size stands; 0xFFFFFFFF in the header's uncompressed size only says "see the
// ZIP64 block", so the record's uncompressed size stands too when the block gave it. A field without
// a ZIP64 block puts the header's compressed size back.
void ApplyZip64Block(CFile& file, const ZipLocalFileHeader& header, LONGLONG offset, LONGLONG length,
                     Zip64ExtendedInfo* zip64, EntrySizes* sizes) {
    const LONGLONG nameEnd = offset + kHeaderSize + header.nameLength;
    if (!TakesZip64Path(header) || nameEnd + header.extraLength >= length)
        return;
    std::unique_ptr<unsigned char[]> extra(new (std::nothrow) unsigned char[header.extraLength + 1u]);
    if (!extra)
        return;
    file.Seek(nameEnd, CFile::begin);
    ReadPadded(file, extra.get(), header.extraLength);

    ExtraBlockData block;
    if (!FindZip64Block(extra.get(), header.extraLength, &block)) {
        sizes->compressed = header.compressedSize;
        return;
    }
    const std::size_t copy = std::min(block.size, sizeof zip64->bytes);
    std::memcpy(zip64->bytes, block.data, copy);
    sizes->compressed = zip64->CompressedSize();
    if (header.uncompressedSize == kZip64Marker && copy >= kZip64UncompressedSizeAt + sizeof(std::uint64_t))
        sizes->uncompressed = zip64->UncompressedSize();
}

void ReportEntry(HWND notify, const char* name, const ZipLocalFileHeader& header, const HeaderPlace& place,
                 const EntrySizes& sizes) {
    RecoveredFileInfo entry;
    entry.m_strFileName = WidenStoredName(name);
    entry.m_nCompressedSize = sizes.compressed;
    entry.m_nUncompressedSize = sizes.uncompressed;
    RecoveredEntryLocation where;
    where.headerOffset = place.offset;
    where.headerSize = kHeaderSize + header.nameLength + header.extraLength;
    where.dataOffset = place.offset + where.headerSize;
    where.dataSize = sizes.compressed;
    // A data descriptor fills the gap up to the next recorded header.
    if (header.HasDataDescriptor() && place.HasNext()) {
        const LONGLONG gap = place.next - where.dataOffset;
        where.trailerSize = sizes.compressed < gap ? gap - sizes.compressed : 0;
    }
    if (place.HasNext())
        where.nextHeaderOffset = place.next;
    SendRecoveredEntry(notify, entry, where);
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
    const LONGLONG length = OpenArchiveForScan(m_file, path);
    if (length < 1)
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
    for (LONGLONG m = (from / kStepProgressEvery + 1) * kStepProgressEvery; m <= to;
         m += kStepProgressEvery) {
        SendPositionProgress(m_hWndNotify, m, length);
        if (!ScanRunning()) {
            *stoppedAt = m;
            return false;
        }
    }
    return true;
}

void Zip::ChunkPass(LONGLONG start, LONGLONG end, LONGLONG length, LONGLONG wholeChunks,
                    unsigned char* buffer) {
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
        while (i < bound && ScanRunning()) {
            const std::size_t hit = FindSignature(buffer, i, bound);
            LONGLONG stoppedAt = 0;
            if (!StepTo(base + static_cast<LONGLONG>(i), base + static_cast<LONGLONG>(hit), length,
                        &stoppedAt)) {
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
            const LONGLONG at = base + static_cast<LONGLONG>(i);
            m_arrHeaderOffsets.Add(at);
            const LONGLONG room = length - at - kHeaderSize; // what the file holds after the header
            std::uint64_t stored = 0;
            if (!StoredSizeForJump(header, buffer, i, got, &stored) || room < 0 ||
                stored > static_cast<std::uint64_t>(room)) {
                // A ZIP64 entry whose real size is not in the buffer, or stored data that would end
                // beyond the end of the file: nothing to jump by.
                i += kLocalHeaderSize;
                SendPositionProgress(m_hWndNotify, base + static_cast<LONGLONG>(i), length);
                continue;
            }
            const LONGLONG dataEnd =
                static_cast<LONGLONG>(i + kLocalHeaderSize) + static_cast<LONGLONG>(stored);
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
    LONGLONG base = static_cast<LONGLONG>(m_file.GetPosition());
    if (base >= end)
        return;
    const auto capacity = static_cast<std::size_t>(std::min<LONGLONG>(end - base, kScanChunk));
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[capacity]);
    if (!buffer)
        return;

    // The stretch is read at most 1 MiB at a time; each read starts at the first position the one
    // before left unexamined.
    while (base < end && ScanRunning()) {
        m_file.Seek(base, CFile::begin);
        const auto want = static_cast<UINT>(std::min<LONGLONG>(end - base, static_cast<LONGLONG>(capacity)));
        const std::size_t got = m_file.Read(buffer.get(), want);
        if (got < kSignatureSize)
            return;
        const std::size_t bound = got - (kSignatureSize - 1); // positions at which a signature still fits
        std::size_t j = 0;
        while (j < bound && ScanRunning()) {
            const std::size_t hit = FindSignature(buffer.get(), j, bound);
            LONGLONG stoppedAt = 0;
            if (!StepTo(base + static_cast<LONGLONG>(j), base + static_cast<LONGLONG>(hit), length,
                        &stoppedAt))
                return;
            j = hit;
            if (j >= bound || !ScanRunning())
                break;
            m_arrHeaderOffsets.Add(base + static_cast<LONGLONG>(j));
            j += kSignatureSize;
            SendPositionProgress(m_hWndNotify, base + static_cast<LONGLONG>(j), length);
        }
        if (base + static_cast<LONGLONG>(got) >= end || !ScanRunning())
            return;
        base += static_cast<LONGLONG>(j);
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
        const HeaderPlace place{m_arrHeaderOffsets[i],
                                i + 1 < count ? m_arrHeaderOffsets[i + 1] : kNoNextHeader};
        ZipLocalFileHeader header;
        if (!ReadLocalHeader(m_file, place.offset, &header))
            continue;
        EntrySizes sizes{header.compressedSize, header.uncompressedSize};
        ApplyDataDescriptor(m_file, header, place, length, &sizes);
        const std::unique_ptr<char[]> name = ReadStoredName(m_file, header, place.offset, length);
        if (!name)
            continue;
        ApplyZip64Block(m_file, header, place.offset, length, &zip64, &sizes);
        ReportEntry(m_hWndNotify, name.get(), header, place, sizes);
    }
    m_file.Close();
    SendProgress(m_hWndNotify, 1000);
}
