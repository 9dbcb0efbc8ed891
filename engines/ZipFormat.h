// The ZIP records as the scan reads them and the repair writer writes them: little-endian, no gaps
// between fields. Offsets are from the start of their record.
#pragma once

#include "ByteOrder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zip_format {

constexpr std::size_t kSignatureSize = 4; // every record opens with a 4-byte signature

// Local file header, followed in the file by the name and then the extra field.
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50; // "PK\3\4"
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kLocalVersionNeededAt = 4;
constexpr std::size_t kLocalFlagsAt = 6;
constexpr std::size_t kLocalMethodAt = 8;
constexpr std::size_t kLocalTimeAt = 10;
constexpr std::size_t kLocalDateAt = 12;
constexpr std::size_t kLocalCrcAt = 14;
constexpr std::size_t kLocalCompressedSizeAt = 18;
constexpr std::size_t kLocalUncompressedSizeAt = 22;
constexpr std::size_t kLocalNameLengthAt = 26;
constexpr std::size_t kLocalExtraLengthAt = 28;

// General purpose flags.
constexpr std::uint16_t kFlagDataDescriptor = 0x0008; // CRC and sizes follow the data, in a descriptor

// Data descriptor: an optional signature, then the CRC and the two sizes.
constexpr std::uint32_t kDescriptorSignature = 0x08074b50; // "PK\7\8"
constexpr std::size_t kDescriptorSignatureSize = kSignatureSize;
constexpr std::size_t kDescriptorFieldsSize = 12; // without the signature
constexpr std::size_t kDescriptorSize = kDescriptorSignatureSize + kDescriptorFieldsSize;
// In the fields, after the signature when there is one.
constexpr std::size_t kDescriptorCrcAt = 0;
constexpr std::size_t kDescriptorCompressedSizeAt = 4;
constexpr std::size_t kDescriptorUncompressedSizeAt = 8;
// The descriptor of an entry whose local header has a ZIP64 block gives both sizes in 8 bytes.
constexpr std::size_t kZip64DescriptorFieldsSize = 20;
constexpr std::size_t kZip64DescriptorUncompressedSizeAt = 12; // the compressed size stays at 4
constexpr std::size_t kMaxDescriptorSize = kDescriptorSignatureSize + kZip64DescriptorFieldsSize;

// Extra field blocks: a u16 block id and a u16 data size, then the data.
constexpr std::size_t kExtraBlockHeaderSize = 4;

// ZIP64: the extended information block and what marks an entry that uses it.
constexpr std::uint16_t kZip64VersionNeeded = 45;
constexpr std::uint16_t kZip64BlockId = 1;
constexpr std::size_t kZip64UncompressedSizeAt = 0; // in the block data
constexpr std::size_t kZip64CompressedSizeAt = 8;
constexpr std::size_t kZip64LocalDataSize = 16;    // the two sizes, as a local header's block holds them
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF; // a 32-bit size or offset that the block gives

// The data of one block of an extra field, where it stands in the field.
struct ExtraBlockData {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// The ZIP64 extended information of an extra field: the first block whose id is 1, found by walking
// the field block by block (writers put other blocks before it: zip its time and owner blocks). A
// block that declares more data than the field holds ends the walk; when it is the ZIP64 block, its
// data is what the field holds of it. False when no block of id 1 starts inside the field.
inline bool FindZip64Block(const unsigned char* field, std::size_t fieldSize, ExtraBlockData* block) {
    ByteCursor cursor(field, fieldSize);
    std::uint16_t id = 0;
    std::uint16_t declared = 0;
    while (cursor.ReadU16LE(&id) && cursor.ReadU16LE(&declared)) {
        const std::size_t size = std::min<std::size_t>(declared, cursor.Remaining());
        const unsigned char* data = nullptr;
        cursor.Take(size, &data);
        if (id == kZip64BlockId) {
            *block = {data, size};
            return true;
        }
        if (size < declared)
            return false;
    }
    return false;
}

// How much of an extra field is whole blocks: the field up to the first block that declares more data
// than the field has left, or whose header the field's end cuts short. The whole field when every
// block fits.
inline std::size_t WholeExtraBlocksSize(const unsigned char* field, std::size_t fieldSize) {
    ByteCursor cursor(field, fieldSize);
    std::uint16_t id = 0;
    std::uint16_t declared = 0;
    const unsigned char* data = nullptr;
    std::size_t whole = 0;
    while (cursor.ReadU16LE(&id) && cursor.ReadU16LE(&declared) && cursor.Take(declared, &data))
        whole = fieldSize - cursor.Remaining();
    return whole;
}

// Central directory file header: the local header's fields, then the comment length, disk, internal
// and external attributes and the local header's offset; name and extra field follow.
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50; // "PK\1\2"
constexpr std::size_t kCentralHeaderSize = 46;                // before the name
// The ZIP64 block of a central header: its block header, both sizes and the local header's offset.
constexpr std::uint16_t kZip64CentralBlockSize = kExtraBlockHeaderSize + 24;
constexpr std::uint16_t kVersionNeededMinimum = 10;
// Version made by: the host system in the high byte, whose conventions the name and the external
// attributes follow (0 MS-DOS: names in the DOS code page; 3 Unix: names as they are, a mode in the
// attributes' high 16 bits), and the version of the format in the low byte.
constexpr std::uint16_t kMadeByVersion = 20;
constexpr std::uint16_t kMadeByUnix = 3 << 8;
constexpr std::uint32_t kUnixFileMode = 0100644;  // a regular file, rw-r--r--
constexpr std::uint32_t kUnixFolderMode = 040755; // a folder, rwxr-xr-x
constexpr std::uint32_t kDosFolderAttribute = 0x10;

// End of central directory record, and the ZIP64 record and locator that come before it.
constexpr std::uint32_t kEndSignature = 0x06054b50;          // "PK\5\6"
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;     // "PK\6\6"
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50; // "PK\6\7"
constexpr std::uint64_t kZip64EndRemainingSize = 44;         // the ZIP64 record after its first 12 bytes
constexpr std::uint16_t kMaxEntryCount16 = 0xFFFF;           // a 16-bit count that the ZIP64 record gives

// The fields of a local file header.
struct ZipLocalFileHeader {
    std::uint32_t signature;
    std::uint16_t versionNeeded;
    std::uint16_t flags;
    std::uint16_t method;
    std::uint16_t time;
    std::uint16_t date;
    std::uint32_t crc;
    std::uint32_t compressedSize;
    std::uint32_t uncompressedSize;
    std::uint16_t nameLength;
    std::uint16_t extraLength;

    // p holds the header's 30 bytes.
    static ZipLocalFileHeader Parse(const unsigned char* p) {
        return {LoadU32LE(p),
                LoadU16LE(p + kLocalVersionNeededAt),
                LoadU16LE(p + kLocalFlagsAt),
                LoadU16LE(p + kLocalMethodAt),
                LoadU16LE(p + kLocalTimeAt),
                LoadU16LE(p + kLocalDateAt),
                LoadU32LE(p + kLocalCrcAt),
                LoadU32LE(p + kLocalCompressedSizeAt),
                LoadU32LE(p + kLocalUncompressedSizeAt),
                LoadU16LE(p + kLocalNameLengthAt),
                LoadU16LE(p + kLocalExtraLengthAt)};
    }

    bool HasDataDescriptor() const { return (flags & kFlagDataDescriptor) != 0; }
};

} // namespace zip_format
