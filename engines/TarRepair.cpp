// Repaired TAR: every header the TAR scan lists (with the long-name block that preceded it), its
// data and padding to the next 512-byte block, then the two zero blocks that end an archive.
#include "Repair.h"

#include <vector>

namespace {

constexpr LONGLONG kBlock = 512;

class TarRepairWriter : public RepairWriter {
public:
    using RepairWriter::RepairWriter;

protected:
    bool WriteEntry(const RecoveredFileInfo&, const RecoveredEntryLocation& where) override {
        if (where.headerOffset < 0 || where.dataOffset < where.headerOffset || where.dataSize < 0)
            return false;
        const LONGLONG headers = where.dataOffset - where.headerOffset;
        if (headers < kBlock || headers % kBlock != 0 || where.dataOffset + where.dataSize > SourceLength())
            return false;
        if (!CopyFromSource(where.headerOffset, headers) || !CopyFromSource(where.dataOffset, where.dataSize))
            return false;
        const LONGLONG padding = (kBlock - where.dataSize % kBlock) % kBlock;
        Write(std::vector<unsigned char>(static_cast<std::size_t>(padding)).data(), static_cast<std::size_t>(padding));
        return true;
    }

    void WriteClosing() override {
        const std::vector<unsigned char> zeros(2 * kBlock);
        Write(zeros.data(), zeros.size());
    }
};

} // namespace

std::unique_ptr<RepairWriter> MakeTarRepairWriter(const std::string* scannedPath, RepairOutput* output) {
    return std::make_unique<TarRepairWriter>(scannedPath, output);
}
