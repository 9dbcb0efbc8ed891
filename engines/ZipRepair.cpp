// Repaired ZIP: every entry the ZIP scan lists, its local header, name, extra field, data and data
// descriptor copied as found, then a central directory and end record built from them, with the
// ZIP64 records where counts, sizes or offsets need them.
#include "Repair.h"
#include "ZipFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace zip_format;

constexpr std::uint64_t kMax32 = 0xFFFFFFFF;

struct CentralRecord {
    std::vector<unsigned char> localHeader; // the fixed part, name and extra field as found
    std::uint32_t crc;
    std::uint64_t compressed;
    std::uint64_t uncompressed;
    std::uint64_t offset;
};

// A 32-bit field of the central directory or the end record: the value, or the ZIP64 marker when the
// ZIP64 record holds it.
std::uint32_t Field32(std::uint64_t value, bool inZip64) {
    return inZip64 ? kZip64Marker : static_cast<std::uint32_t>(value);
}

// One central directory header for an entry copied to offset r.offset of the new archive; sizes or an
// offset of 4 GiB or more go into a ZIP64 block.
void AppendCentralHeader(ByteWriter& directory, const CentralRecord& r) {
    const ZipLocalFileHeader local = ZipLocalFileHeader::Parse(r.localHeader.data());
    const bool large = r.compressed >= kMax32 || r.uncompressed >= kMax32 || r.offset >= kMax32;
    ByteWriter zip64;
    if (large) {
        zip64.U16LE(kZip64BlockId);
        zip64.U16LE(24); // the two sizes and the offset
        zip64.U64LE(r.uncompressed);
        zip64.U64LE(r.compressed);
        zip64.U64LE(r.offset);
    }
    directory.U32LE(kCentralHeaderSignature);
    directory.U16LE(large ? kZip64VersionNeeded : kVersionMadeByDos);
    directory.U16LE(large ? kZip64VersionNeeded : std::max(local.versionNeeded, kVersionNeededMinimum));
    directory.U16LE(local.flags);
    directory.U16LE(local.method);
    directory.U16LE(local.time);
    directory.U16LE(local.date);
    directory.U32LE(r.crc);
    directory.U32LE(Field32(r.compressed, large));
    directory.U32LE(Field32(r.uncompressed, large));
    directory.U16LE(local.nameLength);
    directory.U16LE(static_cast<std::uint16_t>(zip64.Size()));
    directory.U16LE(0); // comment
    directory.U16LE(0); // disk
    directory.U16LE(0); // internal attributes
    directory.U32LE(0); // external attributes
    directory.U32LE(Field32(r.offset, large));
    directory.Append(r.localHeader.data() + kLocalHeaderSize, local.nameLength);
    directory.Append(zip64);
}

// The end of central directory record, after the ZIP64 record and its locator when the count, the
// directory's size or its offset does not fit the plain record. zip64EndOffset is where the output
// stands when the records are written.
ByteWriter EndRecords(std::uint64_t count, std::uint64_t size, std::uint64_t directoryOffset,
                      std::uint64_t zip64EndOffset) {
    const bool zip64End = count >= kMaxEntryCount16 || size >= kMax32 || directoryOffset >= kMax32;
    ByteWriter end;
    if (zip64End) {
        end.U32LE(kZip64EndSignature);
        end.U64LE(kZip64EndRemainingSize);
        end.U16LE(kZip64VersionNeeded); // made by
        end.U16LE(kZip64VersionNeeded); // needed
        end.U32LE(0);                   // this disk
        end.U32LE(0);                   // the directory's disk
        end.U64LE(count);               // on this disk
        end.U64LE(count);
        end.U64LE(size);
        end.U64LE(directoryOffset);
        end.U32LE(kZip64LocatorSignature);
        end.U32LE(0); // the ZIP64 record's disk
        end.U64LE(zip64EndOffset);
        end.U32LE(1); // disks in all
    }
    const auto count16 = static_cast<std::uint16_t>(count >= kMaxEntryCount16 ? kMaxEntryCount16 : count);
    end.U32LE(kEndSignature);
    end.U16LE(0); // this disk
    end.U16LE(0); // the directory's disk
    end.U16LE(count16);
    end.U16LE(count16);
    end.U32LE(Field32(size, size >= kMax32));
    end.U32LE(Field32(directoryOffset, directoryOffset >= kMax32));
    end.U16LE(0); // comment
    return end;
}

class ZipRepairWriter : public RepairWriter {
public:
    using RepairWriter::RepairWriter;

protected:
    bool WriteEntry(const RecoveredFileInfo& entry, const RecoveredEntryLocation& where) override {
        if (where.headerOffset < 0 || where.headerSize < static_cast<LONGLONG>(kLocalHeaderSize))
            return false;
        std::vector<unsigned char> header(static_cast<std::size_t>(where.headerSize));
        if (!ReadFromSource(where.headerOffset, header.data(), header.size()))
            return false;
        const ZipLocalFileHeader local = ZipLocalFileHeader::Parse(header.data());
        std::uint32_t crc = local.crc;
        LONGLONG dataSize = where.dataSize;
        std::uint64_t uncompressed = static_cast<std::uint64_t>(entry.m_nUncompressedSize);
        std::vector<unsigned char> descriptor;
        if (local.HasDataDescriptor() && !TakeDescriptor(where, &descriptor, &crc, &dataSize, &uncompressed))
            return false;

        const auto offset = static_cast<std::uint64_t>(OutputPosition());
        if (where.dataOffset + dataSize > SourceLength())
            return false;
        Write(header.data(), header.size());
        if (!CopyFromSource(where.dataOffset, dataSize))
            return false;
        if (!descriptor.empty())
            Write(descriptor.data(), descriptor.size());
        m_records.push_back(
            {std::move(header), crc, static_cast<std::uint64_t>(dataSize), uncompressed, offset});
        return true;
    }

    void WriteClosing() override {
        const auto directoryOffset = static_cast<std::uint64_t>(OutputPosition());
        ByteWriter directory;
        for (const CentralRecord& r : m_records)
            AppendCentralHeader(directory, r);
        Write(directory.Data(), directory.Size());
        const ByteWriter end = EndRecords(m_records.size(), directory.Size(), directoryOffset,
                                          static_cast<std::uint64_t>(OutputPosition()));
        Write(end.Data(), end.Size());
    }

private:
    // An entry that defers its sizes to a data descriptor: the descriptor is the last 16 bytes (12
    // without its signature) of the gap up to the next header, and its compressed size says where the
    // data ends; what lies between the data and the descriptor is not the entry's. Without a next
    // header the descriptor is searched for after the data. False when none fits the data.
    bool TakeDescriptor(const RecoveredEntryLocation& where, std::vector<unsigned char>* descriptor,
                        std::uint32_t* crc, LONGLONG* dataSize, std::uint64_t* uncompressed) {
        const unsigned char* fields = nullptr;
        if (where.trailerSize >= static_cast<LONGLONG>(kDescriptorFieldsSize)) {
            const LONGLONG gapEnd = where.dataOffset + where.dataSize + where.trailerSize;
            unsigned char tail[kDescriptorSize] = {};
            const bool withSignature =
                where.dataSize + where.trailerSize >= static_cast<LONGLONG>(kDescriptorSize) &&
                ReadFromSource(gapEnd - static_cast<LONGLONG>(kDescriptorSize), tail, sizeof tail) &&
                LoadU32LE(tail) == kDescriptorSignature;
            const std::size_t size = withSignature ? kDescriptorSize : kDescriptorFieldsSize;
            descriptor->resize(size);
            if (!ReadFromSource(gapEnd - static_cast<LONGLONG>(size), descriptor->data(), size))
                return false;
            fields = descriptor->data() + size - kDescriptorFieldsSize;
            const LONGLONG described = LoadU32LE(fields + kDescriptorCompressedSizeAt);
            if (where.dataOffset + described + static_cast<LONGLONG>(size) > gapEnd)
                return false; // the descriptor does not fit its own data
            *dataSize = described;
        } else if (!FindTrailingDescriptor(where.dataOffset, dataSize, descriptor)) {
            // No header follows to end the data, and no descriptor matches it.
            return false;
        } else {
            fields = descriptor->data() + kDescriptorSignatureSize;
        }
        *crc = LoadU32LE(fields + kDescriptorCrcAt);
        *uncompressed = LoadU32LE(fields + kDescriptorUncompressedSizeAt);
        return true;
    }

    // The first descriptor with its signature after the data whose compressed size is the distance
    // from the data's start.
    bool FindTrailingDescriptor(LONGLONG dataOffset, LONGLONG* dataSize,
                                std::vector<unsigned char>* descriptor) {
        const LONGLONG length = SourceLength();
        std::vector<unsigned char> buffer(static_cast<std::size_t>(kScanChunk) + kDescriptorSize);
        for (LONGLONG base = dataOffset; base < length; base += kScanChunk) {
            const auto want = static_cast<std::size_t>(
                std::min<LONGLONG>(length - base, kScanChunk + static_cast<LONGLONG>(kDescriptorSize)));
            if (!ReadFromSource(base, buffer.data(), want))
                return false;
            const std::size_t limit = std::min<std::size_t>(want, static_cast<std::size_t>(kScanChunk));
            for (std::size_t i = 0; i + kDescriptorSize <= want && i < limit; ++i) {
                const void* hit = std::memchr(buffer.data() + i, kDescriptorSignature & 0xFF, limit - i);
                if (!hit)
                    break;
                i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - buffer.data());
                if (i + kDescriptorSize > want)
                    break;
                const unsigned char* candidate = buffer.data() + i;
                const LONGLONG at = base + static_cast<LONGLONG>(i);
                if (LoadU32LE(candidate) == kDescriptorSignature &&
                    LoadU32LE(candidate + kDescriptorSignatureSize + kDescriptorCompressedSizeAt) ==
                        static_cast<std::uint64_t>(at - dataOffset)) {
                    *dataSize = at - dataOffset;
                    descriptor->assign(candidate, candidate + kDescriptorSize);
                    return true;
                }
            }
        }
        return false;
    }

    std::vector<CentralRecord> m_records;
};

} // namespace

std::unique_ptr<RepairWriter> MakeZipRepairWriter(const std::string* scannedPath, RepairOutput* output) {
    return std::make_unique<ZipRepairWriter>(scannedPath, output);
}
