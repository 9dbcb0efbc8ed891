// Repaired TAR: every header the TAR scan lists (with the long-name block that preceded it), its
// data and padding to the next 512-byte block, then the two zero blocks that end an archive.
//
// The scan reads numeric fields more leniently than the readers do (a sign, bytes after the
// digits), and a reader stops at a header it cannot read, losing every entry after it. Each header
// block is therefore written again: its numeric fields in the form GNU tar writes (octal digits where
// they hold the value, base 256 where they do not or it is negative), holding the values the scan
// read, and its checksum computed anew. Names, the type flag, the link name, the magic and every
// other byte stay as found.
#include "Repair.h"
#include "Tar.h"
#include "TarFormat.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using namespace tar_format;

using HeaderBlock = std::vector<unsigned char>;

// The types whose size the readers do not all take as data that follows: GNU tar reads none after
// a hard link or a folder, bsdtar none after any link, device, folder or FIFO. Such an entry is
// written without data.
bool HoldsNoData(unsigned char type) {
    return type >= '1' && type <= '6';
}

// A numeric field written again with the value the scan reads from it (0 where it holds no number).
// A base-256 field keeps its value, negative ones too (a time before 1970); one whose value does not
// fit in 64 bits stays as it is. Octal digits behind a minus give their negative modulo 2^32, as they
// always have here: GNU tar refuses a negative uid or gid, where it takes 2^32 - 1.
void RewriteNumericField(HeaderBlock& block, NumericField field) {
    unsigned char* bytes = block.data() + field.at;
    const auto* text = reinterpret_cast<const char*>(bytes);
    if (bytes[0] == kBase256Positive || bytes[0] == kBase256Negative) {
        if (const std::optional<std::int64_t> value = ParseNumericField(text, field.width))
            StoreSignedNumericField(bytes, field.width, *value);
        return;
    }
    std::uint64_t value = ParseOctalField(text, field.width);
    if (static_cast<std::int64_t>(value) < 0)
        value = static_cast<std::uint32_t>(value);
    StoreNumericField(bytes, field.width, value);
}

// The header's numeric fields written again, the size given, and the checksum to match. An unused
// device field (all zero bytes, as GNU tar leaves it) stays as it is.
void RepairHeader(HeaderBlock& block, LONGLONG size) {
    for (const NumericField field : {kMode, kUid, kGid, kMtime})
        RewriteNumericField(block, field);
    for (const NumericField field : {kDevMajor, kDevMinor}) {
        const unsigned char* bytes = block.data() + field.at;
        if (std::any_of(bytes, bytes + field.width, [](unsigned char b) { return b != 0; }))
            RewriteNumericField(block, field);
    }
    StoreNumericField(block.data() + kSize.at, kSize.width, static_cast<std::uint64_t>(size));

    std::fill_n(block.data() + kChecksum.at, kChecksum.width, ' ');
    unsigned sum = 0;
    for (const unsigned char b : block)
        sum += b;
    StoreNumericField(block.data() + kChecksum.at, kChecksumDigits + 1, sum);
    block[kChecksum.at + kChecksumDigits + 1] = ' ';
}

LONGLONG Padded(LONGLONG size) {
    return (size + kBlockSize - 1) / kBlockSize * kBlockSize;
}

class TarRepairWriter : public RepairWriter {
public:
    using RepairWriter::RepairWriter;

protected:
    bool WriteEntry(const RecoveredFileInfo&, const RecoveredEntryLocation& where) override {
        if (where.headerOffset < 0 || where.dataOffset < where.headerOffset + kBlockSize ||
            where.dataSize < 0 || (where.dataOffset - where.headerOffset) % kBlockSize != 0 ||
            where.dataOffset + where.dataSize > SourceLength())
            return false;
        // Everything is read and checked before anything is written.
        const LONGLONG headerAt = where.dataOffset - kBlockSize;
        HeaderBlock header(kBlockSize);
        if (!ReadFromSource(headerAt, header.data(), header.size()))
            return false;
        HeaderBlock longName;
        LONGLONG longNameSize = 0;
        if (headerAt > where.headerOffset) {
            longName.resize(kBlockSize);
            if (!ReadFromSource(where.headerOffset, longName.data(), longName.size()))
                return false;
            const std::optional<std::int64_t> stored =
                ParseNumericField(reinterpret_cast<const char*>(longName.data() + kSize.at), kSize.width);
            if (!stored || *stored < 0 || *stored > headerAt) // such a size cannot end at the header
                return false;
            longNameSize = *stored;
            if (where.headerOffset + kBlockSize + Padded(longNameSize) != headerAt)
                return false;
        }

        if (!longName.empty()) {
            RepairHeader(longName, longNameSize);
            Write(longName.data(), longName.size());
            CopyFromSource(where.headerOffset + kBlockSize, Padded(longNameSize));
        }
        const bool data = !HoldsNoData(header[kTypeFlagAt]);
        const LONGLONG size = data ? where.dataSize : 0;
        RepairHeader(header, size);
        Write(header.data(), header.size());
        CopyFromSource(where.dataOffset, size);
        WriteZeros(Padded(size) - size);
        return true;
    }

    void WriteClosing() override { WriteZeros(kEndBlocks * kBlockSize); }

private:
    void WriteZeros(LONGLONG count) {
        const std::vector<unsigned char> zeros(static_cast<std::size_t>(count));
        Write(zeros.data(), zeros.size());
    }
};

} // namespace

std::unique_ptr<RepairWriter> MakeTarRepairWriter(const std::string* scannedPath, RepairOutput* output) {
    return std::make_unique<TarRepairWriter>(scannedPath, output);
}
