// Repaired RAR (1.5 to 4.x blocks): the marker, the archive's main header when it is intact (a fresh
// one otherwise), every file header block the RAR scan lists with its packed data, and an
// end-of-archive block.
#include "ByteOrder.h"
#include "RarFormat.h"
#include "Repair.h"

#include <cstring>
#include <vector>
#include <zlib.h>

namespace {

using namespace rar_format;

// A block's header CRC: the low 16 bits of the CRC-32 of the header after the CRC field.
std::uint16_t HeaderCrc(const unsigned char* block, std::size_t size) {
    return static_cast<std::uint16_t>(crc32(0, block + kHeadTypeAt, static_cast<uInt>(size - kHeadTypeAt)) &
                                      0xFFFF);
}

// A block of the given header size whose bytes after its 7 are zero.
std::vector<unsigned char> Block(std::uint8_t type, std::uint16_t flags, std::size_t size) {
    std::vector<unsigned char> block(size);
    block[kHeadTypeAt] = type;
    StoreU16LE(block.data() + kHeadFlagsAt, flags);
    StoreU16LE(block.data() + kHeadSizeAt, static_cast<std::uint16_t>(size));
    StoreU16LE(block.data() + kHeadCrcAt, HeaderCrc(block.data(), size));
    return block;
}

class RarRepairWriter : public RepairWriter {
public:
    using RepairWriter::RepairWriter;

protected:
    bool WriteEntry(const RecoveredFileInfo&, const RecoveredEntryLocation& where) override {
        if (where.headerOffset < 0 || where.headerSize < static_cast<LONGLONG>(kBlockHeaderSize) ||
            where.dataOffset < 0 || where.dataSize < 0 || where.dataOffset + where.dataSize > SourceLength())
            return false;
        if (!m_started) {
            WriteStart();
            m_started = true;
        }
        return CopyFromSource(where.headerOffset, where.headerSize) &&
               CopyFromSource(where.dataOffset, where.dataSize);
    }

    void WriteClosing() override {
        if (!m_started)
            return; // nothing was listed: the archive is not kept
        const std::vector<unsigned char> end = Block(kEndOfArchiveType, kEndOfArchiveFlags, kBlockHeaderSize);
        Write(end.data(), end.size());
    }

private:
    void WriteStart() {
        Write(kMarker, kMarkerSize);
        // The archive's own main header right after its marker, when its CRC holds.
        unsigned char head[kMarkerSize + kMainHeaderSize] = {};
        const unsigned char* mainHead = head + kMarkerSize;
        if (ReadFromSource(0, head, sizeof head) && std::memcmp(head, kMarker, kMarkerSize) == 0 &&
            mainHead[kHeadTypeAt] == kMainHeaderType) {
            const std::uint16_t size = LoadU16LE(mainHead + kHeadSizeAt);
            std::vector<unsigned char> main(size >= kMainHeaderSize ? size : 0);
            if (!main.empty() && ReadFromSource(kMarkerSize, main.data(), main.size()) &&
                HeaderCrc(main.data(), main.size()) == LoadU16LE(main.data() + kHeadCrcAt)) {
                Write(main.data(), main.size());
                return;
            }
        }
        const std::vector<unsigned char> fresh = Block(kMainHeaderType, 0, kMainHeaderSize);
        Write(fresh.data(), fresh.size());
    }

    bool m_started = false;
};

} // namespace

std::unique_ptr<RepairWriter> MakeRarRepairWriter(const std::string* scannedPath, RepairOutput* output) {
    return std::make_unique<RarRepairWriter>(scannedPath, output);
}
