// Repaired TAR: every header the TAR scan lists (with the long-name block that preceded it), its
// data and padding to the next 512-byte block, then the two zero blocks that end an archive.
#include "Repair.h"
#include "TarFormat.h"

#include <vector>

namespace {

using namespace tar_format;

class TarRepairWriter : public RepairWriter {
public:
    using RepairWriter::RepairWriter;

protected:
    bool WriteEntry(const RecoveredFileInfo&, const RecoveredEntryLocation& where) override {
        if (where.headerOffset < 0 || where.dataOffset < where.headerOffset || where.dataSize < 0)
            return false;
        const LONGLONG headers = where.dataOffset - where.headerOffset;
        if (headers < kBlockSize || headers % kBlockSize != 0 ||
            where.dataOffset + where.dataSize > SourceLength())
            return false;
        if (!CopyFromSource(where.headerOffset, headers) || !CopyFromSource(where.dataOffset, where.dataSize))
            return false;
        const LONGLONG padding = (kBlockSize - where.dataSize % kBlockSize) % kBlockSize;
        Write(std::vector<unsigned char>(static_cast<std::size_t>(padding)).data(),
              static_cast<std::size_t>(padding));
        return true;
    }

    void WriteClosing() override {
        const std::vector<unsigned char> zeros(kEndBlocks * kBlockSize);
        Write(zeros.data(), zeros.size());
    }
};

} // namespace

std::unique_ptr<RepairWriter> MakeTarRepairWriter(const std::string* scannedPath, RepairOutput* output) {
    return std::make_unique<TarRepairWriter>(scannedPath, output);
}
