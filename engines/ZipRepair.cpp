// Repaired ZIP: every entry the ZIP scan lists whose data lies in the file, its local header, name,
// extra field, data and data descriptor copied as found, then a central directory and end record
// built from them, with the ZIP64 records where counts, sizes or offsets need them. Of an extra field
// whose blocks do not all fit in it, only the whole blocks before the first that does not fit are
// kept, with the field's length to match: readers refuse such a field, some the whole archive with it.
//
// An entry is checked whole before the first of its bytes is written, so every byte of the new
// archive belongs to an entry its central directory lists. Of each entry written, only a few bytes
// are kept until the central directory is written (a file of millions of tiny entries would
// otherwise hold a central header for each in memory); the output goes through a buffer.
#include "Repair.h"
#include "ZipFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace zip_format;

constexpr std::uint64_t kMax32 = 0xFFFFFFFF;

// True when the bytes are UTF-8: every sequence whole and in its shortest form, no surrogate, nothing
// beyond U+10FFFF.
bool IsUtf8(const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        std::size_t more = 0;
        char32_t least = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            more = 1;
            least = 0x80;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2;
            least = 0x800;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3;
            least = 0x10000;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (more >= size - i)
            return false;
        for (std::size_t k = 1; k <= more; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

// A 32-bit field of the central directory or the end record: the value, or the ZIP64 marker when the
// ZIP64 record holds it.
std::uint32_t Field32(std::uint64_t value, bool inZip64) {
    return inZip64 ? kZip64Marker : static_cast<std::uint32_t>(value);
}

// The length of a local header's extra field in the new archive: its whole blocks. header holds the
// local header, its name and its extra field as found.
std::uint16_t KeptExtraLength(const ZipLocalFileHeader& local, const unsigned char* header) {
    return static_cast<std::uint16_t>(
        WholeExtraBlocksSize(header + kLocalHeaderSize + local.nameLength, local.extraLength));
}

// What the central directory says of one entry: its local header as found, and what the data and
// the descriptor showed.
struct CentralEntry {
    const ZipLocalFileHeader& local;
    const unsigned char* name; // the local header's name bytes
    std::uint32_t crc;
    std::uint64_t compressed;
    std::uint64_t uncompressed;
    std::uint64_t offset; // of the local header in the new archive
};

// One central directory header without its name: the fixed part, and a ZIP64 block after the name
// when sizes or the offset reach 4 GiB. A name that is UTF-8 is marked as made on Unix, with a file or
// folder mode, so that every tool takes it as it is (on MS-DOS, unzip reads a name in the DOS code
// page); any other name keeps the MS-DOS marking.
struct CentralHeader {
    unsigned char fixed[kCentralHeaderSize];
    unsigned char zip64[kZip64CentralBlockSize];
    std::size_t zip64Size = 0;

    explicit CentralHeader(const CentralEntry& e) {
        const bool large = e.compressed >= kMax32 || e.uncompressed >= kMax32 || e.offset >= kMax32;
        const bool unix = IsUtf8(e.name, e.local.nameLength);
        const bool folder = e.local.nameLength > 0 && e.name[e.local.nameLength - 1] == '/';
        const std::uint16_t version = large ? kZip64VersionNeeded : kMadeByVersion;
        const std::uint32_t attributes =
            unix ? ((folder ? kUnixFolderMode : kUnixFileMode) << 16) | (folder ? kDosFolderAttribute : 0)
                 : 0;

        unsigned char* at = fixed;
        auto u16 = [&at](std::uint16_t value) {
            StoreU16LE(at, value);
            at += 2;
        };
        auto u32 = [&at](std::uint32_t value) {
            StoreU32LE(at, value);
            at += 4;
        };
        auto u64 = [&at](std::uint64_t value) {
            StoreU64LE(at, value);
            at += 8;
        };
        u32(kCentralHeaderSignature);
        u16(unix ? kMadeByUnix | version : version);
        u16(large ? kZip64VersionNeeded : std::max(e.local.versionNeeded, kVersionNeededMinimum));
        u16(e.local.flags);
        u16(e.local.method);
        u16(e.local.time);
        u16(e.local.date);
        u32(e.crc);
        u32(Field32(e.compressed, large));
        u32(Field32(e.uncompressed, large));
        u16(e.local.nameLength);
        u16(large ? kZip64CentralBlockSize : 0);
        u16(0); // comment
        u16(0); // disk
        u16(0); // internal attributes
        u32(attributes);
        u32(Field32(e.offset, large));
        if (large) {
            at = zip64;
            u16(kZip64BlockId);
            u16(kZip64CentralBlockSize - kExtraBlockHeaderSize);
            u64(e.uncompressed);
            u64(e.compressed);
            u64(e.offset);
            zip64Size = sizeof zip64;
        }
    }
};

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

// The fields of a data descriptor after its signature: the CRC, then the two sizes, of 8 bytes each
// when the entry's local header has a ZIP64 block.
struct DescriptorLayout {
    std::size_t fieldsSize;
    std::size_t uncompressedAt;
    bool wide;

    std::uint64_t Compressed(const unsigned char* fields) const {
        return Size(fields + kDescriptorCompressedSizeAt);
    }
    std::uint64_t Uncompressed(const unsigned char* fields) const { return Size(fields + uncompressedAt); }
    std::uint64_t Size(const unsigned char* p) const { return wide ? LoadU64LE(p) : LoadU32LE(p); }
};

constexpr DescriptorLayout kPlainDescriptor{kDescriptorFieldsSize, kDescriptorUncompressedSizeAt, false};
constexpr DescriptorLayout kZip64Descriptor{kZip64DescriptorFieldsSize, kZip64DescriptorUncompressedSizeAt,
                                            true};

// A data descriptor as found, with or without its signature.
struct Descriptor {
    unsigned char bytes[kMaxDescriptorSize] = {};
    std::size_t size = 0;
};

// What the new archive says of an entry's data.
struct EntryData {
    std::uint32_t crc;
    std::uint64_t compressed;
    std::uint64_t uncompressed;
    bool operator==(const EntryData&) const = default;
};

// What is kept of the entries written until the central directory is written, a few bytes each: where
// each local header lies in the source, as the distance from the one before (the scan reports them in
// file order), and, unless the local header's own CRC and 32-bit sizes stand, the CRC, the sizes and
// the size of the descriptor. The rest of a central header is read again from the local header.
class WrittenEntries {
public:
    struct Entry {
        LONGLONG sourceOffset = 0;
        bool ownFields = true; // the local header's CRC and sizes, and no descriptor
        EntryData data{};
        std::uint64_t descriptorSize = 0;
    };

    void Add(const Entry& e) {
        const auto delta =
            static_cast<std::uint64_t>(e.sourceOffset) - static_cast<std::uint64_t>(m_lastOffset);
        Put(delta);
        m_lastOffset = e.sourceOffset;
        if (e.ownFields) {
            Put(0);
        } else {
            Put(1 + e.descriptorSize);
            Put(e.data.crc);
            Put(e.data.compressed);
            Put(e.data.uncompressed);
        }
        ++m_count;
    }
    std::uint64_t Count() const { return m_count; }

    // Reads the entries back in the order they were added.
    class Reader {
    public:
        explicit Reader(const WrittenEntries& entries) : m_bytes(entries.m_bytes) {}
        bool Next(Entry* e) {
            if (m_at == m_bytes.size())
                return false;
            m_offset += Take();
            e->sourceOffset = static_cast<LONGLONG>(m_offset);
            const std::uint64_t kind = Take();
            e->ownFields = kind == 0;
            e->descriptorSize = kind == 0 ? 0 : kind - 1;
            if (!e->ownFields)
                e->data = {static_cast<std::uint32_t>(Take()), Take(), Take()};
            return true;
        }

    private:
        std::uint64_t Take() {
            std::uint64_t value = 0;
            for (int shift = 0; m_at < m_bytes.size(); shift += 7) {
                const unsigned char b = m_bytes[m_at++];
                value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
                if (!(b & 0x80))
                    break;
            }
            return value;
        }
        const std::vector<unsigned char>& m_bytes;
        std::size_t m_at = 0;
        std::uint64_t m_offset = 0;
    };

private:
    // Seven bits a byte, low bits first; the top bit says that more follow.
    void Put(std::uint64_t value) {
        do {
            const auto low = static_cast<unsigned char>(value & 0x7F);
            value >>= 7;
            m_bytes.push_back(value ? low | 0x80 : low);
        } while (value);
    }

    std::vector<unsigned char> m_bytes;
    LONGLONG m_lastOffset = 0;
    std::uint64_t m_count = 0;
};

class ZipRepairWriter : public RepairWriter {
public:
    ZipRepairWriter(const std::string* scannedPath, std::unique_ptr<BufferedRepairOutput> output)
        : RepairWriter(scannedPath, output.get()), m_buffered(std::move(output)) {}

protected:
    bool WriteEntry(const RecoveredFileInfo& entry, const RecoveredEntryLocation& where) override {
        if (where.headerOffset < 0 || where.headerSize < static_cast<LONGLONG>(kLocalHeaderSize) ||
            where.dataOffset < 0 || where.dataSize < 0 || entry.m_nUncompressedSize < 0)
            return false;
        m_header.resize(static_cast<std::size_t>(where.headerSize));
        if (!ReadFromSource(where.headerOffset, m_header.data(), m_header.size()))
            return false;
        const ZipLocalFileHeader local = ZipLocalFileHeader::Parse(m_header.data());
        if (kLocalHeaderSize + local.nameLength + local.extraLength != m_header.size())
            return false; // not the header the scan read
        EntryData data{local.crc, static_cast<std::uint64_t>(where.dataSize),
                       static_cast<std::uint64_t>(entry.m_nUncompressedSize)};
        const unsigned char* extra = m_header.data() + kLocalHeaderSize + local.nameLength;
        ExtraBlockData zip64;
        const bool wide = FindZip64Block(extra, local.extraLength, &zip64);
        Descriptor descriptor;
        if (local.HasDataDescriptor() &&
            !TakeDescriptor(where, wide ? kZip64Descriptor : kPlainDescriptor, &descriptor, &data))
            return false;
        // Nothing is written of an entry whose data does not lie whole in the file.
        if (where.dataOffset > SourceLength() ||
            data.compressed > static_cast<std::uint64_t>(SourceLength() - where.dataOffset))
            return false;

        const std::uint16_t extraLength = KeptExtraLength(local, m_header.data());
        if (extraLength != local.extraLength && !FindZip64Block(extra, extraLength, &zip64))
            WithoutZip64Block(local, data, wide, &descriptor);
        StoreU16LE(m_header.data() + kLocalExtraLengthAt, extraLength);
        Write(m_header.data(), kLocalHeaderSize + local.nameLength + extraLength);
        if (!CopyFromSource(where.dataOffset, static_cast<LONGLONG>(data.compressed)))
            throw CFileException(CFileException::endOfFile); // the archive shrank under us
        Write(descriptor.bytes, descriptor.size);
        WrittenEntries::Entry written;
        written.sourceOffset = where.headerOffset;
        written.ownFields = !local.HasDataDescriptor() &&
                            data == EntryData{local.crc, local.compressedSize, local.uncompressedSize};
        written.data = data;
        written.descriptorSize = descriptor.size;
        m_written.Add(written);
        return true;
    }

    // The entries were written one after the other from the start of the archive: each central header
    // takes its offset from the sizes of those before it, and the rest from its local header, read
    // again from the source.
    void WriteClosing() override {
        const auto directoryOffset = static_cast<std::uint64_t>(OutputPosition());
        std::uint64_t entryOffset = 0;
        WrittenEntries::Reader reader(m_written);
        WrittenEntries::Entry written;
        while (reader.Next(&written)) {
            const ZipLocalFileHeader local = ReadLocalHeaderAgain(written.sourceOffset);
            const EntryData data = written.ownFields
                                       ? EntryData{local.crc, local.compressedSize, local.uncompressedSize}
                                       : written.data;
            const unsigned char* name = m_header.data() + kLocalHeaderSize;
            const CentralHeader header(
                {local, name, data.crc, data.compressed, data.uncompressed, entryOffset});
            Write(header.fixed, sizeof header.fixed);
            Write(name, local.nameLength);
            Write(header.zip64, header.zip64Size);
            entryOffset += kLocalHeaderSize + local.nameLength + KeptExtraLength(local, m_header.data()) +
                           data.compressed + written.descriptorSize;
        }
        if (entryOffset != directoryOffset)
            throw CFileException(CFileException::genericException); // the archive changed under us
        const auto directoryEnd = static_cast<std::uint64_t>(OutputPosition());
        const ByteWriter end =
            EndRecords(m_written.Count(), directoryEnd - directoryOffset, directoryOffset, directoryEnd);
        Write(end.Data(), end.Size());
        m_buffered->Flush();
    }

private:
    // The local header, name and extra field of an entry written, into m_header.
    ZipLocalFileHeader ReadLocalHeaderAgain(LONGLONG offset) {
        m_header.resize(kLocalHeaderSize);
        if (!ReadFromSource(offset, m_header.data(), kLocalHeaderSize))
            throw CFileException(CFileException::endOfFile);
        const ZipLocalFileHeader local = ZipLocalFileHeader::Parse(m_header.data());
        m_header.resize(kLocalHeaderSize + local.nameLength + local.extraLength);
        if (local.signature != kLocalHeaderSignature ||
            !ReadFromSource(offset + static_cast<LONGLONG>(kLocalHeaderSize),
                            m_header.data() + kLocalHeaderSize, local.nameLength + local.extraLength))
            throw CFileException(CFileException::endOfFile); // the archive changed under us
        return local;
    }

    // An entry whose extra field is cut to its whole blocks and holds no ZIP64 block after the cut: a
    // reader takes its sizes from the header's 32-bit fields, and its descriptor's sizes as 4 bytes
    // each. A header size that holds the ZIP64 marker (which now points to no block) becomes the
    // entry's size where that fits; a descriptor of 8-byte sizes gets 4-byte ones, the marker for a
    // size that does not fit (the central header's ZIP64 block gives it).
    void WithoutZip64Block(const ZipLocalFileHeader& local, const EntryData& data, bool wideDescriptor,
                           Descriptor* descriptor) {
        if (local.compressedSize == kZip64Marker && data.compressed < kMax32)
            StoreU32LE(m_header.data() + kLocalCompressedSizeAt, static_cast<std::uint32_t>(data.compressed));
        if (local.uncompressedSize == kZip64Marker && data.uncompressed < kMax32)
            StoreU32LE(m_header.data() + kLocalUncompressedSizeAt,
                       static_cast<std::uint32_t>(data.uncompressed));
        if (local.HasDataDescriptor() && wideDescriptor) {
            unsigned char* fields = descriptor->bytes + descriptor->size - kZip64DescriptorFieldsSize;
            StoreU32LE(fields + kDescriptorCompressedSizeAt,
                       Field32(data.compressed, data.compressed >= kMax32));
            StoreU32LE(fields + kDescriptorUncompressedSizeAt,
                       Field32(data.uncompressed, data.uncompressed >= kMax32));
            descriptor->size -= kZip64DescriptorFieldsSize - kDescriptorFieldsSize;
        }
    }

    // An entry that defers its CRC and sizes to a data descriptor: the descriptor is the last bytes of
    // the gap up to the next header (with its signature or without), and its compressed size says where
    // the data ends; what lies between the data and the descriptor is not the entry's. Without room
    // for one there, the descriptor is searched for after the data. False when none fits the data.
    bool TakeDescriptor(const RecoveredEntryLocation& where, const DescriptorLayout& layout,
                        Descriptor* descriptor, EntryData* data) {
        const std::size_t signedSize = kDescriptorSignatureSize + layout.fieldsSize;
        if (where.trailerSize >= static_cast<LONGLONG>(layout.fieldsSize)) {
            // The scan's trailer reaches the next header, and its size is below the gap.
            const LONGLONG gapEnd = where.dataOffset + where.dataSize + where.trailerSize;
            const LONGLONG gap = gapEnd - where.dataOffset;
            unsigned char tail[kMaxDescriptorSize] = {};
            const bool withSignature =
                gap >= static_cast<LONGLONG>(signedSize) &&
                ReadFromSource(gapEnd - static_cast<LONGLONG>(signedSize), tail, signedSize) &&
                LoadU32LE(tail) == kDescriptorSignature;
            descriptor->size = withSignature ? signedSize : layout.fieldsSize;
            if (!ReadFromSource(gapEnd - static_cast<LONGLONG>(descriptor->size), descriptor->bytes,
                                descriptor->size))
                return false;
            const unsigned char* fields = descriptor->bytes + descriptor->size - layout.fieldsSize;
            data->compressed = layout.Compressed(fields);
            if (data->compressed > static_cast<std::uint64_t>(gap) - descriptor->size)
                return false; // the descriptor does not fit its own data
            if (!withSignature && LoadU32LE(descriptor->bytes) == kDescriptorSignature) {
                // A CRC that reads as the signature: a reader that meets the signature after the data
                // takes the fields after it, so it gets a signature of its own in front of them.
                std::memmove(descriptor->bytes + kDescriptorSignatureSize, descriptor->bytes,
                             descriptor->size);
                StoreU32LE(descriptor->bytes, kDescriptorSignature);
                descriptor->size += kDescriptorSignatureSize;
            }
        } else if (!FindTrailingDescriptor(where, layout, descriptor, &data->compressed)) {
            return false;
        }
        const unsigned char* fields = descriptor->bytes + descriptor->size - layout.fieldsSize;
        data->crc = LoadU32LE(fields + kDescriptorCrcAt);
        data->uncompressed = layout.Uncompressed(fields);
        return true;
    }

    // The first descriptor with its signature after the data whose compressed size is its distance
    // from the data's start. It is searched for up to the next recorded header (for the last entry, to
    // the end of the file), so that no two searches cover the same bytes and a save stays linear in
    // the size of the file; a stop ends the search.
    bool FindTrailingDescriptor(const RecoveredEntryLocation& where, const DescriptorLayout& layout,
                                Descriptor* descriptor, std::uint64_t* compressed) {
        const LONGLONG end =
            where.nextHeaderOffset >= 0 ? std::min(where.nextHeaderOffset, SourceLength()) : SourceLength();
        const std::size_t size = kDescriptorSignatureSize + layout.fieldsSize;
        for (LONGLONG base = where.dataOffset; end - base >= static_cast<LONGLONG>(size);
             base += kScanChunk) {
            if (!ScanRunning())
                return false;
            // Every position of the chunk with a whole descriptor after it.
            const auto want = static_cast<std::size_t>(
                std::min<LONGLONG>(end - base, kScanChunk + static_cast<LONGLONG>(size) - 1));
            m_search.resize(want);
            if (!ReadFromSource(base, m_search.data(), want))
                return false;
            const unsigned char* bytes = m_search.data();
            const std::size_t positions = want - size + 1;
            for (std::size_t i = 0; i < positions; ++i) {
                const void* hit = std::memchr(bytes + i, kDescriptorSignature & 0xFF, positions - i);
                if (!hit)
                    break;
                i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes);
                const auto distance = static_cast<std::uint64_t>(base - where.dataOffset) + i;
                if (LoadU32LE(bytes + i) == kDescriptorSignature &&
                    layout.Compressed(bytes + i + kDescriptorSignatureSize) == distance) {
                    *compressed = distance;
                    std::memcpy(descriptor->bytes, bytes + i, size);
                    descriptor->size = size;
                    return true;
                }
            }
        }
        return false;
    }

    std::unique_ptr<BufferedRepairOutput> m_buffered;
    std::vector<unsigned char> m_header; // the entry being written: local header, name and extra field
    std::vector<unsigned char> m_search; // the bytes a descriptor search reads
    WrittenEntries m_written;
};

} // namespace

std::unique_ptr<RepairWriter> MakeZipRepairWriter(const std::string* scannedPath, RepairOutput* output) {
    return std::make_unique<ZipRepairWriter>(scannedPath, std::make_unique<BufferedRepairOutput>(output));
}
