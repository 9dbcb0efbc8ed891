// TAR scan engine.
//
// Limits and constants of the walk:
//   header block         512 bytes, tried at every position Q of the stretch while Q + 512 lies before
//                        its end; one progress message per try
//   size                 12 bytes at offset 124, read into 64 bits: octal text, or base 256 behind a first
//                        byte of 0x80 (GNU tar's form from 8 GiB on); valid when above 0 and below the file
//                        length, so a negative number (a minus, or base 256 behind 0xFF) and one beyond
//                        64 bits fail the test
//   checksum             octal text, 8 bytes at offset 148; the sum of the block's 512 bytes taken
//                        unsigned, with the checksum field's own bytes counted as spaces
//   type flag            byte 156; 'L' marks a long-name block, which is passed over without a report
//   name                 the block's bytes from offset 0 up to the first zero byte, at most the block
//   data                 passed over in 1 MiB moves (a progress message before each), then the rest of
//                        the size and the padding up to the next multiple of 512
//
// A block that fails the test moves the walk one byte on. Crossing a damaged stretch therefore judges
// a block at every byte position: the blocks are served from a read window, and the checksum sum is
// carried from one position to the next (one byte leaves, one enters) instead of being summed anew.
#include "Tar.h"

#include "TarFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using namespace tar_format;

constexpr std::uint32_t kChecksumFieldAsSpaces = kChecksum.width * 0x20;
constexpr std::uint64_t kOctalLimit = ~std::uint64_t{0};

// What the walk reads from: the blocks of one stretch [start, end), served from a window that is
// refilled from the file only when the block asked for does not lie in it.
class BlockWindow {
public:
    static constexpr std::size_t kCapacity = 64 * 1024;

    BlockWindow(CFile& file, LONGLONG end)
        : m_file(file), m_end(end), m_bytes(new unsigned char[kCapacity]) {}

    // The 512 bytes at q; q + 512 never lies beyond the end of the stretch.
    const unsigned char* BlockAt(LONGLONG q) {
        if (q < m_start || q + kBlockSize > m_start + m_length)
            Fill(q);
        return m_bytes.get() + (q - m_start);
    }

    // The checksum sum of the block at q (which BlockAt has just served): all 512 bytes unsigned,
    // the 8 bytes of the checksum field counted as spaces. One position on from the last sum, only
    // the byte that left and the byte that entered change it.
    std::uint32_t SumAt(LONGLONG q) {
        const unsigned char* b = m_bytes.get() + (q - m_start);
        if (q == m_sumAt + 1 && q > m_start) {
            m_blockSum = m_blockSum - b[-1] + b[kBlockSize - 1];
            m_fieldSum = m_fieldSum - b[kChecksum.at - 1] + b[kChecksum.at + kChecksum.width - 1];
        } else if (q != m_sumAt) {
            m_blockSum = 0;
            for (LONGLONG i = 0; i < kBlockSize; ++i)
                m_blockSum += b[i];
            m_fieldSum = 0;
            for (int i = 0; i < kChecksum.width; ++i)
                m_fieldSum += b[kChecksum.at + i];
        }
        m_sumAt = q;
        return m_blockSum - m_fieldSum + kChecksumFieldAsSpaces;
    }

private:
    void Fill(LONGLONG q) {
        const auto want = static_cast<UINT>(std::min<LONGLONG>(kCapacity, m_end - q));
        m_file.Seek(q, CFile::begin);
        UINT got = m_file.Read(m_bytes.get(), want);
        // A file that shrank under the scan: what is missing reads as zeros.
        if (got < kBlockSize) {
            std::memset(m_bytes.get() + got, 0, kBlockSize - got);
            got = kBlockSize;
        }
        m_start = q;
        m_length = got;
        m_sumAt = -1;
    }

    CFile& m_file;
    LONGLONG m_end;
    std::unique_ptr<unsigned char[]> m_bytes;
    LONGLONG m_start = 0;
    LONGLONG m_length = 0;
    LONGLONG m_sumAt = -1;
    std::uint32_t m_blockSum = 0;
    std::uint32_t m_fieldSum = 0;
};

// The header's judgement: valid when the sum matches the stored checksum and the size lies between 0
// and the file length, both excluded. The size is read only for a matching sum; it is what the walk
// then passes over.
bool IsValidHeader(const unsigned char* block, std::uint32_t sum, LONGLONG length, LONGLONG* size) {
    const auto* text = reinterpret_cast<const char*>(block);
    if (sum != ParseOctalField(text + kChecksum.at, kChecksum.width))
        return false;
    const std::optional<std::int64_t> stored = ParseNumericField(text + kSize.at, kSize.width);
    if (!stored)
        return false;
    *size = *stored;
    return *size > 0 && *size < length;
}

CString StoredName(const unsigned char* block) {
    char name[kBlockSize + 1];
    const void* zero = std::memchr(block, 0, kBlockSize);
    const std::size_t count = zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - block)
                                   : static_cast<std::size_t>(kBlockSize);
    std::memcpy(name, block, count);
    name[count] = 0;
    return WidenStoredName(name);
}

BOOL Walk(const tar& engine, const CString& path) {
    CFile file;
    const LONGLONG length = OpenArchiveForScan(file, path);
    if (length < 1)
        return FALSE;
    const ScanStretch stretch = ResolveRangeSigned(engine.m_nRangeStart, engine.m_nRangeEnd, length);
    file.Seek(stretch.start, CFile::begin);
    BlockWindow window(file, stretch.end);
    PositionProgress progress(engine.m_hWndNotify, length);

    // A long-name block belongs to the header that follows its data directly.
    LONGLONG longNameAt = -1;
    LONGLONG afterLongName = -1;

    LONGLONG q = stretch.start;
    while (q + kBlockSize < stretch.end && ScanRunning()) {
        progress.Send(q);
        const unsigned char* block = window.BlockAt(q);
        // The busy flag is read before the first byte of the sum; a stop seen there cuts the sum
        // short, and a block judged on a cut sum is not valid: the walk ends at the next poll. Only
        // another thread could clear the flag between two bytes, and for such a stop every byte is
        // as good a place to notice it as any other.
        const bool sumComplete = ScanRunning();
        const std::uint32_t sum = sumComplete ? window.SumAt(q) : 0;
        LONGLONG size = 0;
        if (!sumComplete || !IsValidHeader(block, sum, length, &size)) {
            ++q;
            continue;
        }

        const LONGLONG dataStart = q + kBlockSize;
        if (block[kTypeFlagAt] == kLongNameType) {
            longNameAt = q;
        } else {
            RecoveredFileInfo entry;
            entry.m_strFileName = StoredName(block);
            entry.m_nCompressedSize = 0;
            entry.m_nUncompressedSize = size;
            RecoveredEntryLocation where;
            where.headerOffset = (longNameAt >= 0 && afterLongName == q) ? longNameAt : q;
            where.headerSize = dataStart - where.headerOffset;
            where.dataOffset = dataStart;
            where.dataSize = size;
            SendRecoveredEntry(engine.m_hWndNotify, entry, where);
            longNameAt = -1;
        }

        LONGLONG next = dataStart;
        for (LONGLONG moves = size / kScanChunk; moves > 0; --moves) {
            progress.Send(dataStart);
            next += kScanChunk;
            if (!ScanRunning())
                break;
        }
        next += size % kScanChunk;
        const LONGLONG padded = (size + kBlockSize - 1) / kBlockSize * kBlockSize;
        next += padded - size;
        afterLongName = next;
        q = next;
    }
    file.Close();
    SendProgress(engine.m_hWndNotify, 1000);
    return TRUE;
}

} // namespace

IMPLEMENT_DYNAMIC(tar, CWnd)

BEGIN_MESSAGE_MAP(tar, CWnd)
END_MESSAGE_MAP()

tar::tar() : m_nRangeStart(0), m_nRangeEnd(0), m_hWndNotify(nullptr) {}

tar::~tar() = default;

BOOL tar::ScanArchive(CString path) {
    try {
        return Walk(*this, path);
    } catch (...) {
        return FALSE;
    }
}

bool IsOctalFieldSpace(int byte) {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

std::uint64_t ParseOctalField(const char* field, int width) {
    int i = 0;
    while (i < width && IsOctalFieldSpace(static_cast<signed char>(field[i])))
        ++i;
    bool negative = false;
    if (i < width && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    std::uint64_t value = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (value > kOctalLimit / 8)
            return kOctalLimit;
        value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
    }
    return negative ? 0u - value : value;
}

std::optional<std::int64_t> ParseNumericField(const char* field, int width) {
    const auto lead = width > 0 ? static_cast<unsigned char>(field[0]) : 0;
    if (lead != kBase256Positive && lead != kBase256Negative)
        return static_cast<std::int64_t>(ParseOctalField(field, width));
    // The value starts as its sign in every bit; each byte shifted in pushes out the top 8 bits, which
    // must all be copies of the sign (as must the bit that becomes the top one) for it to fit.
    const bool negative = lead == kBase256Negative;
    const std::uint64_t signBits = negative ? 0x1FF : 0;
    std::uint64_t value = negative ? ~std::uint64_t{0} : 0;
    for (int i = 1; i < width; ++i) {
        if ((value >> 55) != signBits)
            return std::nullopt;
        value = (value << 8) | static_cast<unsigned char>(field[i]);
    }
    return static_cast<std::int64_t>(value);
}
