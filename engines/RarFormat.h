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

// Block types.
constexpr std::uint8_t kMainHeaderType = 0x73;
constexpr std::uint8_t kFileHeaderType = 0x74;
constexpr std::uint8_t kEndOfArchiveType = 0x7B;

// Block flags.
constexpr std::uint16_t kLargeFileFlag = 0x0100;     // file header: the high halves of the sizes follow
constexpr std::uint16_t kEndOfArchiveFlags = 0x4000; // end block: no volume follows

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
