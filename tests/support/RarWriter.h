// Builds RAR archives of the 1.5 to 4.x block format byte by byte: the marker, the main header, file
// headers with stored data (optionally with a large file's high size halves), blocks of other types
// and the end-of-archive block, each with its header checksum filled in. Header fields can be
// overridden to build damaged archives.
#pragma once

#include "TestSupport.h"

#include <optional>

namespace testing_support {

struct RarFile {
    std::string name; // the stored bytes; a zero byte inside marks a Unicode name
    Bytes data;       // stored as is
    std::uint8_t hostOs = 2;
    bool extendedTime = true; // 5 bytes of modification time after the name
    // Written after the name instead of those 5 bytes (the flag stays as extendedTime says).
    std::optional<Bytes> afterName;
    std::uint16_t addFlags = 0; // set besides the flags the fields above imply
    bool largeFile = false;     // the high halves of both sizes follow the fixed part
    std::uint32_t highPackSize = 0;
    std::uint32_t highUnpSize = 0;
    // Written instead of the true values; the bytes written stay the same.
    std::optional<std::uint16_t> headSize;
    std::optional<std::uint32_t> packSize;
    std::optional<std::uint32_t> unpSize;
    std::optional<std::uint16_t> nameSize;
};

// Where one file's header block and data were put.
struct RarFilePlace {
    std::size_t headerOffset = 0;
    std::size_t headerSize = 0;
    std::size_t dataOffset = 0;
    std::size_t dataSize = 0;
};

struct RarArchive {
    Bytes bytes;
    std::vector<RarFilePlace> places;
};

// The low 16 bits of the CRC-32 of a header from its type byte on.
std::uint16_t RarHeaderCrc(const Bytes& header);

Bytes RarMarkerBlock();
// HEAD_SIZE is 13 plus the bytes of `tail` (an old-style comment, say), which follow the 13 bytes.
Bytes RarMainHeaderBlock(std::uint16_t flags = 0, const Bytes& tail = {});
// The header block alone; the data follows it.
Bytes RarFileHeaderBlock(const RarFile& file);
// A block of another type whose header holds `body` after its 7 bytes; with `added` non-empty the
// block carries flag 0x8000 and a 4-byte size for the added data that follows the header.
Bytes RarOtherBlock(std::uint8_t type, const Bytes& body, const Bytes& added = {});
Bytes RarEndBlock();

// The marker, a main header, each file's header block and data, the end block.
RarArchive BuildRarArchive(const std::vector<RarFile>& files);
// Appends one file (header block and data) and returns where it went.
RarFilePlace AppendRarFile(Bytes& out, const RarFile& file);

} // namespace testing_support
