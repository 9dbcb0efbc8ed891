// Repaired ZIP: every entry the ZIP scan lists, its local header, name, extra field, data and data
// descriptor copied as found, then a central directory and end record built from them, with the
// ZIP64 records where counts, sizes or offsets need them.
#include "Repair.h"

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;

std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

class Bytes {
public:
    void U16(std::uint16_t v) {
        m_bytes.push_back(static_cast<unsigned char>(v));
        m_bytes.push_back(static_cast<unsigned char>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void U64(std::uint64_t v) {
        U32(static_cast<std::uint32_t>(v));
        U32(static_cast<std::uint32_t>(v >> 32));
    }
    void Append(const unsigned char* p, std::size_t n) { m_bytes.insert(m_bytes.end(), p, p + n); }
    const std::vector<unsigned char>& Data() const { return m_bytes; }
    std::size_t Size() const { return m_bytes.size(); }

private:
    std::vector<unsigned char> m_bytes;
};

struct CentralRecord {
    std::vector<unsigned char> localHeader; // the fixed part, name and extra field as found
    std::uint32_t crc;
    std::uint64_t compressed;
    std::uint64_t uncompressed;
    std::uint64_t offset;
};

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
        const std::uint16_t flags = U16(header.data() + 6);
        std::uint32_t crc = U32(header.data() + 14);
        LONGLONG dataSize = where.dataSize;
        std::uint64_t uncompressed = static_cast<std::uint64_t>(entry.m_nUncompressedSize);

        // An entry that defers its sizes to a data descriptor: the descriptor is the last 16 bytes
        // (12 without its signature) of the gap up to the next header, and its compressed size says
        // where the data ends; what lies between the data and the descriptor is not the entry's.
        std::vector<unsigned char> descriptor;
        if (flags & 8) {
            const LONGLONG gapEnd = where.dataOffset + where.dataSize + where.trailerSize;
            if (where.trailerSize >= 12) {
                unsigned char tail[16] = {};
                const bool withSignature = where.dataSize + where.trailerSize >= 16 &&
                                           ReadFromSource(gapEnd - 16, tail, 16) && U32(tail) == kDescriptorSignature;
                const std::size_t size = withSignature ? 16 : 12;
                descriptor.resize(size);
                if (!ReadFromSource(gapEnd - static_cast<LONGLONG>(size), descriptor.data(), size))
                    return false;
                const unsigned char* fields = descriptor.data() + size - 12;
                const LONGLONG described = U32(fields + 4);
                if (where.dataOffset + described + static_cast<LONGLONG>(size) > gapEnd)
                    return false; // the descriptor does not fit its own data
                dataSize = described;
                crc = U32(fields);
                uncompressed = U32(fields + 8);
            } else if (!FindTrailingDescriptor(where.dataOffset, &dataSize, &descriptor)) {
                // No header follows to end the data, and no descriptor matches it.
                return false;
            } else {
                crc = U32(descriptor.data() + 4);
                uncompressed = U32(descriptor.data() + 12);
            }
        }

        const auto offset = static_cast<std::uint64_t>(OutputPosition());
        if (where.dataOffset + dataSize > SourceLength())
            return false;
        Write(header.data(), header.size());
        if (!CopyFromSource(where.dataOffset, dataSize))
            return false;
        if (!descriptor.empty())
            Write(descriptor.data(), descriptor.size());
        m_records.push_back({std::move(header), crc, static_cast<std::uint64_t>(dataSize), uncompressed, offset});
        return true;
    }

    void WriteClosing() override {
        const auto directoryOffset = static_cast<std::uint64_t>(OutputPosition());
        Bytes directory;
        for (const CentralRecord& r : m_records) {
            const unsigned char* h = r.localHeader.data();
            const std::uint16_t nameLength = U16(h + 26);
            const bool large = r.compressed >= kMax32 || r.uncompressed >= kMax32 || r.offset >= kMax32;
            Bytes zip64;
            if (large) {
                zip64.U16(1);
                zip64.U16(24);
                zip64.U64(r.uncompressed);
                zip64.U64(r.compressed);
                zip64.U64(r.offset);
            }
            directory.U32(kCentralSignature);
            directory.U16(large ? 45 : 20); // made by: MS-DOS attributes
            directory.U16(large ? 45 : std::max<std::uint16_t>(U16(h + 4), 10));
            directory.U16(U16(h + 6));  // flags
            directory.U16(U16(h + 8));  // method
            directory.U16(U16(h + 10)); // time
            directory.U16(U16(h + 12)); // date
            directory.U32(r.crc);
            directory.U32(large ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(r.compressed));
            directory.U32(large ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(r.uncompressed));
            directory.U16(nameLength);
            directory.U16(static_cast<std::uint16_t>(zip64.Size()));
            directory.U16(0); // comment
            directory.U16(0); // disk
            directory.U16(0); // internal attributes
            directory.U32(0); // external attributes
            directory.U32(large ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(r.offset));
            directory.Append(h + kLocalHeaderSize, nameLength);
            directory.Append(zip64.Data().data(), zip64.Size());
        }
        Write(directory.Data().data(), directory.Size());

        const std::uint64_t count = m_records.size();
        const std::uint64_t size = directory.Size();
        const bool zip64End = count >= 0xFFFF || size >= kMax32 || directoryOffset >= kMax32;
        Bytes end;
        if (zip64End) {
            const auto zip64EndOffset = static_cast<std::uint64_t>(OutputPosition());
            end.U32(kZip64EndSignature);
            end.U64(44);
            end.U16(45);
            end.U16(45);
            end.U32(0);
            end.U32(0);
            end.U64(count);
            end.U64(count);
            end.U64(size);
            end.U64(directoryOffset);
            end.U32(kZip64LocatorSignature);
            end.U32(0);
            end.U64(zip64EndOffset);
            end.U32(1);
        }
        end.U32(kEndSignature);
        end.U16(0);
        end.U16(0);
        end.U16(static_cast<std::uint16_t>(count >= 0xFFFF ? 0xFFFF : count));
        end.U16(static_cast<std::uint16_t>(count >= 0xFFFF ? 0xFFFF : count));
        end.U32(size >= kMax32 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(size));
        end.U32(directoryOffset >= kMax32 ? static_cast<std::uint32_t>(kMax32)
                                          : static_cast<std::uint32_t>(directoryOffset));
        end.U16(0);
        Write(end.Data().data(), end.Size());
    }

private:
    bool FindTrailingDescriptor(LONGLONG dataOffset, LONGLONG* dataSize, std::vector<unsigned char>* descriptor) {
        const LONGLONG length = SourceLength();
        std::vector<unsigned char> buffer(static_cast<std::size_t>(kScanChunk) + 16);
        for (LONGLONG base = dataOffset; base < length; base += kScanChunk) {
            const auto want = static_cast<std::size_t>(std::min<LONGLONG>(length - base, kScanChunk + 16));
            if (!ReadFromSource(base, buffer.data(), want))
                return false;
            const std::size_t limit = std::min<std::size_t>(want, static_cast<std::size_t>(kScanChunk));
            for (std::size_t i = 0; i + 16 <= want && i < limit; ++i) {
                const void* hit = std::memchr(buffer.data() + i, 0x50, limit - i);
                if (!hit)
                    break;
                i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - buffer.data());
                if (i + 16 > want)
                    break;
                const LONGLONG at = base + static_cast<LONGLONG>(i);
                if (U32(buffer.data() + i) == kDescriptorSignature &&
                    U32(buffer.data() + i + 8) == static_cast<std::uint64_t>(at - dataOffset)) {
                    *dataSize = at - dataOffset;
                    descriptor->assign(buffer.data() + i, buffer.data() + i + 16);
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
