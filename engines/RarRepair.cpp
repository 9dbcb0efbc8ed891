// Repaired RAR (1.5 to 4.x blocks): the marker, a main header, every file header block the RAR scan
// lists with its packed data, and an end-of-archive block.
//
// The scan tests no header checksum, so a listed header may carry a wrong HEAD_CRC or flags that
// claim bytes the block does not hold; a reader stops at such a header and loses every entry after
// it. Each header is therefore written again: its claims cut down to what the block holds, its
// HEAD_SIZE to the fields readers parse (readers disagree on which bytes a checksum covers when
// more follow), and its HEAD_CRC computed anew. The packed data and FILE_CRC stay as found, so a
// reader still reports damaged data.
#include "ByteOrder.h"
#include "RarFormat.h"
#include "Repair.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>
#include <zlib.h>

namespace {

using namespace rar_format;

// A block's header CRC: the low 16 bits of the CRC-32 of the header after the CRC field.
std::uint16_t HeaderCrc(const unsigned char* block, std::size_t size) {
    return static_cast<std::uint16_t>(crc32(0, block + kHeadTypeAt, static_cast<uInt>(size - kHeadTypeAt)) &
                                      0xFFFF);
}

void SealBlock(std::vector<unsigned char>& block) {
    StoreU16LE(block.data() + kHeadSizeAt, static_cast<std::uint16_t>(block.size()));
    StoreU16LE(block.data() + kHeadCrcAt, HeaderCrc(block.data(), block.size()));
}

// A block of the given header size whose bytes after its 7 are zero.
std::vector<unsigned char> Block(std::uint8_t type, std::uint16_t flags, std::size_t size) {
    std::vector<unsigned char> block(size);
    block[kHeadTypeAt] = type;
    StoreU16LE(block.data() + kHeadFlagsAt, flags);
    SealBlock(block);
    return block;
}

// The bytes of the extended times at `times`, with `available` bytes left in the block, or nothing
// when they do not fit. The archiving time, which not every reader parses, is dropped: its mode is
// cleared, and its bytes, the last ones, are not counted.
std::optional<std::size_t> KeepExtendedTimes(unsigned char* times, std::size_t available) {
    if (available < kExtTimeFlagsSize)
        return std::nullopt;
    constexpr unsigned modeMask = (1u << kExtTimeModeBits) - 1;
    const unsigned modes = LoadU16LE(times) & ~modeMask;
    std::size_t size = kExtTimeFlagsSize;
    for (int i = 0; i < kExtTimes; ++i) {
        const unsigned mode = (modes >> ((kExtTimes - 1 - i) * kExtTimeModeBits)) & modeMask;
        if (mode & kExtTimePresent)
            size += (i == 0 ? 0 : kExtTimeDosSize) + (mode & kExtTimePrecisionMask);
    }
    if (size > available)
        return std::nullopt;
    StoreU16LE(times, static_cast<std::uint16_t>(modes));
    return size;
}

// A listed file header block made whole: NAME_SIZE at most the bytes after the fixed part, the salt
// and the extended times only where the block holds them, no comment or trailing bytes, no claim
// of another volume (the repaired archive is one), HEAD_SIZE and HEAD_CRC to match. Everything else
// stays as found. False, with nothing changed, for a block shorter than its fixed part.
bool RepairFileHeader(std::vector<unsigned char>& block) {
    if (block.size() < kFileHeaderSize)
        return false;
    std::uint16_t flags = LoadU16LE(block.data() + kHeadFlagsAt);
    const std::size_t fixed = (flags & kLargeFileFlag) ? kLargeFileHeaderSize : kFileHeaderSize;
    if (block.size() < fixed)
        return false;
    const auto nameSize = static_cast<std::uint16_t>(
        std::min<std::size_t>(LoadU16LE(block.data() + kNameSizeAt), block.size() - fixed));
    StoreU16LE(block.data() + kNameSizeAt, nameSize);
    std::size_t end = fixed + nameSize;
    if (flags & kSaltFlag) {
        if (block.size() - end >= kSaltSize)
            end += kSaltSize;
        else
            flags &= ~kSaltFlag;
    }
    if (flags & kExtTimeFlag) {
        if (const auto times = KeepExtendedTimes(block.data() + end, block.size() - end))
            end += *times;
        else
            flags &= ~kExtTimeFlag;
    }
    flags &= ~(kSplitBeforeFlag | kSplitAfterFlag | kCommentFlag);
    StoreU16LE(block.data() + kHeadFlagsAt, flags);
    block.resize(end);
    SealBlock(block);
    return true;
}

class RarRepairWriter : public RepairWriter {
public:
    using RepairWriter::RepairWriter;

protected:
    bool WriteEntry(const RecoveredFileInfo&, const RecoveredEntryLocation& where) override {
        if (where.headerOffset < 0 || where.headerSize < 0 ||
            where.headerSize > static_cast<LONGLONG>(kMaxHeaderSize) || where.dataOffset < 0 ||
            where.dataSize < 0 || where.dataSize > SourceLength() - where.dataOffset)
            return false;
        std::vector<unsigned char> header(static_cast<std::size_t>(where.headerSize));
        if (!ReadFromSource(where.headerOffset, header.data(), header.size()) || !RepairFileHeader(header))
            return false;
        if (!m_started) {
            WriteStart();
            m_started = true;
        }
        Write(header.data(), header.size());
        return CopyFromSource(where.dataOffset, where.dataSize);
    }

    void WriteClosing() override {
        if (!m_started)
            return; // nothing was listed: the archive is not kept
        const std::vector<unsigned char> end = Block(kEndOfArchiveType, kEndOfArchiveFlags, kBlockHeaderSize);
        Write(end.data(), end.size());
    }

private:
    // The marker and a main header of 13 bytes. Of the archive's own main header, when its CRC holds
    // (over its 13 bytes, or over all of them), only the flags for a locked and a solid archive are
    // kept: the others announce what the repaired archive does not hold.
    void WriteStart() {
        Write(kMarker, kMarkerSize);
        std::uint16_t flags = 0;
        unsigned char head[kMarkerSize + kMainHeaderSize] = {};
        const unsigned char* mainHead = head + kMarkerSize;
        if (ReadFromSource(0, head, sizeof head) && std::memcmp(head, kMarker, kMarkerSize) == 0 &&
            mainHead[kHeadTypeAt] == kMainHeaderType) {
            const std::uint16_t size = LoadU16LE(mainHead + kHeadSizeAt);
            std::vector<unsigned char> main(size >= kMainHeaderSize ? size : 0);
            const std::uint16_t crc = LoadU16LE(mainHead + kHeadCrcAt);
            if (!main.empty() && ReadFromSource(kMarkerSize, main.data(), main.size()) &&
                (HeaderCrc(main.data(), kMainHeaderSize) == crc ||
                 HeaderCrc(main.data(), main.size()) == crc))
                flags = LoadU16LE(mainHead + kHeadFlagsAt) & (kLockedArchiveFlag | kSolidArchiveFlag);
        }
        const std::vector<unsigned char> main = Block(kMainHeaderType, flags, kMainHeaderSize);
        Write(main.data(), main.size());
    }

    bool m_started = false;
};

} // namespace

std::unique_ptr<RepairWriter> MakeRarRepairWriter(const std::string* scannedPath, RepairOutput* output) {
    return std::make_unique<RarRepairWriter>(scannedPath, output);
}
