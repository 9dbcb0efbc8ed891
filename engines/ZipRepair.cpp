// Repaired ZIP: every entry the ZIP scan lists whose data lies in the file, its local header, name,
// extra field, data and data descriptor copied as found, then a central directory and end record
// built from them, with the ZIP64 records where counts, sizes or offsets need them.
//
// An entry is checked whole before the first of its bytes is written, so every byte of the new
// archive belongs to an entry its central directory lists. Each entry's central header is built as
// the entry is written and is all that is kept of it; the output goes through a buffer.
#include "Repair.h"
#include "ZipFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace zip_format;

constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
constexpr std::size_t kDirectoryBlock = 1 << 20; // the central directory is kept in blocks of this size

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

// One central directory header; sizes or an offset of 4 GiB or more go into a ZIP64 block. A name
// that is UTF-8 is marked as made on Unix, with a file or folder mode, so that every tool takes it as
// it is (on MS-DOS, unzip reads a name in the DOS code page); any other name keeps the MS-DOS marking.
ByteWriter CentralHeader(const CentralEntry& e) {
    const bool large = e.compressed >= kMax32 || e.uncompressed >= kMax32 || e.offset >= kMax32;
    ByteWriter zip64;
    if (large) {
        zip64.U16LE(kZip64BlockId);
        zip64.U16LE(24); // the two sizes and the offset
        zip64.U64LE(e.uncompressed);
        zip64.U64LE(e.compressed);
        zip64.U64LE(e.offset);
    }
    const bool unix = IsUtf8(e.name, e.local.nameLength);
    const bool folder = e.local.nameLength > 0 && e.name[e.local.nameLength - 1] == '/';
    const std::uint16_t version = large ? kZip64VersionNeeded : kMadeByVersion;
    const std::uint32_t attributes =
        unix ? ((folder ? kUnixFolderMode : kUnixFileMode) << 16) | (folder ? kDosFolderAttribute : 0) : 0;

    ByteWriter header;
    header.U32LE(kCentralHeaderSignature);
    header.U16LE(unix ? kMadeByUnix | version : version);
    header.U16LE(large ? kZip64VersionNeeded : std::max(e.local.versionNeeded, kVersionNeededMinimum));
    header.U16LE(e.local.flags);
    header.U16LE(e.local.method);
    header.U16LE(e.local.time);
    header.U16LE(e.local.date);
    header.U32LE(e.crc);
    header.U32LE(Field32(e.compressed, large));
    header.U32LE(Field32(e.uncompressed, large));
    header.U16LE(e.local.nameLength);
    header.U16LE(static_cast<std::uint16_t>(zip64.Size()));
    header.U16LE(0); // comment
    header.U16LE(0); // disk
    header.U16LE(0); // internal attributes
    header.U32LE(attributes);
    header.U32LE(Field32(e.offset, large));
    header.Append(e.name, e.local.nameLength);
    header.Append(zip64);
    return header;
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
        Descriptor descriptor;
        if (local.HasDataDescriptor()) {
            ExtraBlockData zip64;
            const bool wide = FindZip64Block(m_header.data() + kLocalHeaderSize + local.nameLength,
                                             local.extraLength, &zip64);
            if (!TakeDescriptor(where, wide ? kZip64Descriptor : kPlainDescriptor, &descriptor, &data))
                return false;
        }
        // Nothing is written of an entry whose data does not lie whole in the file.
        if (where.dataOffset > SourceLength() ||
            data.compressed > static_cast<std::uint64_t>(SourceLength() - where.dataOffset))
            return false;

        const auto offset = static_cast<std::uint64_t>(OutputPosition());
        Write(m_header.data(), m_header.size());
        if (!CopyFromSource(where.dataOffset, static_cast<LONGLONG>(data.compressed)))
            throw CFileException(CFileException::endOfFile); // the archive shrank under us
        Write(descriptor.bytes, descriptor.size);
        const ByteWriter header = CentralHeader({local, m_header.data() + kLocalHeaderSize, data.crc,
                                                 data.compressed, data.uncompressed, offset});
        AddToDirectory(header);
        return true;
    }

    void WriteClosing() override {
        const auto directoryOffset = static_cast<std::uint64_t>(OutputPosition());
        for (const std::vector<unsigned char>& block : m_directory)
            Write(block.data(), block.size());
        const ByteWriter end = EndRecords(m_entries, m_directorySize, directoryOffset,
                                          static_cast<std::uint64_t>(OutputPosition()));
        Write(end.Data(), end.Size());
        m_buffered->Flush();
    }

private:
    void AddToDirectory(const ByteWriter& header) {
        if (m_directory.empty() ||
            m_directory.back().size() + header.Size() > m_directory.back().capacity()) {
            m_directory.emplace_back();
            m_directory.back().reserve(std::max(kDirectoryBlock, header.Size()));
        }
        m_directory.back().insert(m_directory.back().end(), header.Data(), header.Data() + header.Size());
        m_directorySize += header.Size();
        ++m_entries;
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
    // The central directory so far, in blocks that never move.
    std::vector<std::vector<unsigned char>> m_directory;
    std::uint64_t m_directorySize = 0;
    std::uint64_t m_entries = 0;
};

} // namespace

std::unique_ptr<RepairWriter> MakeZipRepairWriter(const std::string* scannedPath, RepairOutput* output) {
    return std::make_unique<ZipRepairWriter>(scannedPath, std::make_unique<BufferedRepairOutput>(output));
}
