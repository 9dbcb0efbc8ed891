// Repaired RAR (1.5 to 4.x blocks): the marker, the archive's main header when it is intact (a fresh
// one otherwise), every file header block the RAR scan lists with its packed data, and an
// end-of-archive block.
#include "Repair.h"

#include <cstring>
#include <vector>
#include <zlib.h>

namespace {

constexpr unsigned char kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr unsigned char kMainHeaderType = 0x73;
constexpr std::size_t kMainHeaderSize = 13;
constexpr unsigned char kEndType = 0x7B;

std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// A block's header CRC: the low 16 bits of the CRC-32 of the header after the CRC field.
std::uint16_t HeaderCrc(const unsigned char* block, std::size_t size) {
    return static_cast<std::uint16_t>(crc32(0, block + 2, static_cast<uInt>(size - 2)) & 0xFFFF);
}

std::vector<unsigned char> Block(unsigned char type, std::uint16_t flags, std::size_t size) {
    std::vector<unsigned char> block(size);
    block[2] = type;
    block[3] = static_cast<unsigned char>(flags);
    block[4] = static_cast<unsigned char>(flags >> 8);
    block[5] = static_cast<unsigned char>(size);
    block[6] = static_cast<unsigned char>(size >> 8);
    const std::uint16_t crc = HeaderCrc(block.data(), size);
    block[0] = static_cast<unsigned char>(crc);
    block[1] = static_cast<unsigned char>(crc >> 8);
    return block;
}

class RarRepairWriter : public RepairWriter {
public:
    using RepairWriter::RepairWriter;

protected:
    bool WriteEntry(const RecoveredFileInfo&, const RecoveredEntryLocation& where) override {
        if (where.headerOffset < 0 || where.headerSize < 7 || where.dataOffset < 0 || where.dataSize < 0 ||
            where.dataOffset + where.dataSize > SourceLength())
            return false;
        if (!m_started) {
            WriteStart();
            m_started = true;
        }
        return CopyFromSource(where.headerOffset, where.headerSize) && CopyFromSource(where.dataOffset, where.dataSize);
    }

    void WriteClosing() override {
        if (!m_started)
            return; // nothing was listed: the archive is not kept
        const std::vector<unsigned char> end = Block(kEndType, 0x4000, 7);
        Write(end.data(), end.size());
    }

private:
    void WriteStart() {
        Write(kMarker, sizeof kMarker);
        // The archive's own main header right after its marker, when its CRC holds.
        unsigned char head[7 + kMainHeaderSize] = {};
        if (ReadFromSource(0, head, sizeof head) && std::memcmp(head, kMarker, sizeof kMarker) == 0 &&
            head[7 + 2] == kMainHeaderType) {
            const std::uint16_t size = U16(head + 7 + 5);
            std::vector<unsigned char> main(size >= kMainHeaderSize ? size : 0);
            if (!main.empty() && ReadFromSource(7, main.data(), main.size()) &&
                HeaderCrc(main.data(), main.size()) == U16(main.data())) {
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
