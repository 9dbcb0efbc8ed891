// The blocks of a RAR archive (the 1.5 to 4.x format) as the scan reads them and the repair writer
// writes them: little-endian, no gaps between fields. Offsets are from the start of their block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rar_format {

// The marker block that opens an archive: "Rar!", 0x1A, 0x07, 0x00.
constexpr unsigned char kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr std::size_t kMarkerSize = sizeof kMarker;

// Every block opens with these 7 bytes.
constexpr std::size_t kBlockHeaderSize = 7;
constexpr std::size_t kHeadCrcAt = 0;   // u16: the low half of the CRC-32 of the header from HEAD_TYPE on
constexpr std::size_t kHeadTypeAt = 2;  // u8
constexpr std::size_t kHeadFlagsAt = 3; // u16
constexpr std::size_t kHeadSizeAt = 5;  // u16: the whole header block, these 7 bytes included
constexpr std::size_t kMaxHeaderSize = 0xFFFF; // what HEAD_SIZE can say

// Block types.
constexpr std::uint8_t kMainHeaderType = 0x73;
constexpr std::uint8_t kFileHeaderType = 0x74;
constexpr std::uint8_t kEndOfArchiveType = 0x7B;

// Block flags.
constexpr std::uint16_t kLargeFileFlag = 0x0100;     // file header: the high halves of the sizes follow
constexpr std::uint16_t kEndOfArchiveFlags = 0x4000; // end block: no volume follows

// File header flags that claim bytes after the name, or another volume.
constexpr std::uint16_t kSplitBeforeFlag = 0x0001; // the file began in the previous volume
constexpr std::uint16_t kSplitAfterFlag = 0x0002;  // the file goes on in the next volume
constexpr std::uint16_t kCommentFlag = 0x0008;     // a comment follows the name's fields
constexpr std::uint16_t kSaltFlag = 0x0400;        // 8 bytes of salt follow the name
constexpr std::uint16_t kExtTimeFlag = 0x1000;     // extended times follow the name (and the salt)
constexpr std::size_t kSaltSize = 8;

// The extended times: a u16 of four 4-bit modes, the modification time's in the top bits, then
// the creation, access and archiving times'. A mode with its 0x8 bit set says its time is there: a DOS
// time of 4 bytes (not for the modification time, whose DOS time is the header's FTIME), then as
// many bytes of finer precision as the mode's two low bits say.
constexpr std::size_t kExtTimeFlagsSize = 2;
constexpr int kExtTimes = 4;
constexpr unsigned kExtTimeModeBits = 4;
constexpr unsigned kExtTimePresent = 0x8;
constexpr unsigned kExtTimePrecisionMask = 0x3;
constexpr std::size_t kExtTimeDosSize = 4;

// Main header flags that hold for any archive the repair writer writes; the others announce
// volumes, comments, encrypted headers, a recovery record or an authenticity block.
constexpr std::uint16_t kLockedArchiveFlag = 0x0004;
constexpr std::uint16_t kSolidArchiveFlag = 0x0008;

// The main header: the 7 bytes and 6 reserved ones.
constexpr std::size_t kMainHeaderSize = 13;

// The file header's fixed part; the name follows it.
constexpr std::size_t kFileHeaderSize = 32;
constexpr std::size_t kPackSizeAt = 7;           // u32
constexpr std::size_t kUnpSizeAt = 11;           // u32
constexpr std::size_t kHostOsAt = 15;            // u8
constexpr std::size_t kFileCrcAt = 16;           // u32
constexpr std::size_t kFileTimeAt = 20;          // u32
constexpr std::size_t kUnpVerAt = 24;            // u8
constexpr std::size_t kMethodAt = 25;            // u8
constexpr std::size_t kNameSizeAt = 26;          // u16
constexpr std::size_t kAttrAt = 28;              // u32
constexpr std::size_t kHighPackSizeAt = 32;      // u32, with kLargeFileFlag
constexpr std::size_t kHighUnpSizeAt = 36;       // u32, with kLargeFileFlag
constexpr std::size_t kLargeFileHeaderSize = 40; // the fixed part and the two high halves

} // namespace rar_format
