// The 7z format as the reader opens it and the builder writes it: the signature header at the start of
// the archive, the property IDs of the header database, the coder flag byte and the attribute bits of
// the file items. Fixed-width fields are little-endian; the header database writes its numbers in
// the 7z variable-length encoding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sevenz_format {

// The signature header: 32 bytes at the archive start.
constexpr unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::size_t kSignatureHeaderSize = 32;
constexpr std::size_t kVersionAt = 6; // major, minor
constexpr unsigned char kVersionMajor = 0;
constexpr unsigned char kVersionMinor = 4;
constexpr std::size_t kStartHeaderCrcAt = 8;    // u32: CRC-32 of the 20 bytes from kNextHeaderOffsetAt
constexpr std::size_t kNextHeaderOffsetAt = 12; // u64: from the end of the signature header
constexpr std::size_t kNextHeaderSizeAt = 20;   // u64
constexpr std::size_t kNextHeaderCrcAt = 28;    // u32

// Property IDs of the header database.
enum PropertyId : std::uint64_t {
    kEnd = 0,
    kHeader = 1,
    kArchiveProperties = 2,
    kAdditionalStreamsInfo = 3,
    kMainStreamsInfo = 4,
    kFilesInfo = 5,
    kPackInfo = 6,
    kUnPackInfo = 7,
    kSubStreamsInfo = 8,
    kSize = 9,
    kCRC = 10,
    kFolder = 11,
    kCodersUnPackSize = 12,
    kNumUnPackStream = 13,
    kEmptyStream = 14,
    kEmptyFile = 15,
    kAnti = 16,
    kName = 17,
    kCTime = 18,
    kATime = 19,
    kMTime = 20,
    kWinAttributes = 21,
    kComment = 22,
    kEncodedHeader = 23,
    kStartPos = 24,
    kDummy = 25,
};

// The flag byte that opens each coder of a folder.
constexpr unsigned char kIdSizeMask = 0x0F;      // the method ID's length in bytes
constexpr unsigned char kComplexCoder = 0x10;    // in- and out-stream counts follow the ID
constexpr unsigned char kHasProperties = 0x20;   // a size and the coder's properties follow
constexpr unsigned char kHasAlternatives = 0x80; // another coder record follows

constexpr unsigned char kCopyMethodId = 0x00; // one byte

// Windows attributes of a file item.
constexpr std::uint32_t kAttributeReadOnly = 0x01;
constexpr std::uint32_t kAttributeDirectory = 0x10;

} // namespace sevenz_format
