/*
 * Writes RAR blocks byte by byte for tests. Every block starts with BlockStart's seven bytes (a
 * two-byte checksum placeholder, the type, two bytes of flags and two of size), and WithCrc fills
 * in the checksum once the header is complete. File headers take their flags and sizes from
 * RarFile, where optional fields can replace the sizes and name length written without changing
 * the bytes that follow. BuildRarArchive joins the marker, the main header, each file's header and
 * data and the end block, and records where each file was put.
 */
#include "RarWriter.h"

#include "ZipWriter.h"

#include <zlib.h>

namespace testing_support {

namespace {

constexpr std::uint8_t kMainHeaderType = 0x73;
constexpr std::uint8_t kFileHeaderType = 0x74;
constexpr std::uint8_t kEndType = 0x7B;
constexpr std::uint16_t kLongBlock = 0x8000; // added data (a file's packed data) follows the header
constexpr std::uint16_t kLargeFile = 0x0100;
constexpr std::uint16_t kUnicodeName = 0x0200;
constexpr std::uint16_t kExtendedTime = 0x1000;
constexpr std::uint16_t kEndOfArchiveFlags = 0x4000; // no volume follows
constexpr std::uint32_t kDosTime = 0x58221883;       // 2024-01-02 03:04:06
constexpr std::uint8_t kUnpackVersion = 29;
constexpr std::uint8_t kMethodStore = 0x30;
constexpr std::uint32_t kArchiveAttribute = 0x20;
// Modification time present, with 3 bytes of finer precision after the DOS time.
constexpr std::uint16_t kExtendedTimeFlags = 0xB000;

std::uint32_t Crc32(const unsigned char* bytes, std::size_t size) {
    return static_cast<std::uint32_t>(::crc32(::crc32(0, nullptr, 0), bytes, static_cast<uInt>(size)));
}

// Starts a block: a checksum placeholder, the type, the flags and the size.
Bytes BlockStart(std::uint8_t type, std::uint16_t flags, std::uint16_t headSize) {
    Bytes out;
    AppendU16(out, 0);
    out.push_back(type);
    AppendU16(out, flags);
    AppendU16(out, headSize);
    return out;
}

// The checksum covers only what the header holds when this runs, so it must be the last step. It
// is stored low byte first in the placeholder.
Bytes WithCrc(Bytes header) {
    const std::uint16_t crc = RarHeaderCrc(header);
    header[0] = static_cast<unsigned char>(crc);
    header[1] = static_cast<unsigned char>(crc >> 8);
    return header;
}

} // namespace

std::uint16_t RarHeaderCrc(const Bytes& header) {
    // The first two bytes are the checksum field itself and are left out; a header shorter than
    // that gets 0.
    return header.size() < 2 ? 0 : static_cast<std::uint16_t>(Crc32(header.data() + 2, header.size() - 2));
}

Bytes RarMarkerBlock() {
    return {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
}

Bytes RarMainHeaderBlock(std::uint16_t flags, const Bytes& tail) {
    // 13 is the 7 bytes of the block start plus the 2- and 4-byte reserved fields, so a 5-byte
    // tail gives a HEAD_SIZE of 18.
    Bytes out = BlockStart(kMainHeaderType, flags, static_cast<std::uint16_t>(13 + tail.size()));
    AppendU16(out, 0); // RESERVED1
    AppendU32(out, 0); // RESERVED2
    Append(out, tail);
    return WithCrc(out);
}

Bytes RarFileHeaderBlock(const RarFile& file) {
    // The long-block flag is always set because the file's data always follows its header.
    std::uint16_t flags = kLongBlock;
    if (file.largeFile)
        flags |= kLargeFile;
    if (file.name.find('\0') != std::string::npos)
        flags |= kUnicodeName;
    if (file.extendedTime)
        flags |= kExtendedTime;
    flags |= file.addFlags;
    Bytes afterName;
    // afterName replaces the default time bytes while the extended-time flag still follows
    // extendedTime. The default is 2 bytes of time flags and 3 zero bytes, 5 bytes in all.
    if (file.afterName) {
        afterName = *file.afterName;
    } else if (file.extendedTime) {
        AppendU16(afterName, kExtendedTimeFlags);
        afterName.insert(afterName.end(), 3, 0);
    }
    // The fixed part is 7 + 4 + 4 + 1 + 4 + 4 + 1 + 1 + 2 + 4 = 32 bytes, plus 8 for the high size
    // halves. Example: the name "a.txt" with the default time bytes gives 32 + 5 + 5 = 42.
    const std::size_t size = (file.largeFile ? 40 : 32) + file.name.size() + afterName.size();

    Bytes out = BlockStart(kFileHeaderType, flags, file.headSize.value_or(static_cast<std::uint16_t>(size)));
    AppendU32(out, file.packSize.value_or(static_cast<std::uint32_t>(file.data.size())));
    AppendU32(out, file.unpSize.value_or(static_cast<std::uint32_t>(file.data.size())));
    out.push_back(file.hostOs);
    // The data CRC is always that of the actual data; no field overrides it.
    AppendU32(out, Crc32(file.data.data(), file.data.size()));
    AppendU32(out, kDosTime);
    out.push_back(kUnpackVersion);
    out.push_back(kMethodStore);
    AppendU16(out, file.nameSize.value_or(static_cast<std::uint16_t>(file.name.size())));
    AppendU32(out, kArchiveAttribute);
    if (file.largeFile) {
        AppendU32(out, file.highPackSize);
        AppendU32(out, file.highUnpSize);
    }
    Append(out, file.name);
    Append(out, afterName);
    return WithCrc(out);
}

Bytes RarOtherBlock(std::uint8_t type, const Bytes& body, const Bytes& added) {
    // The 4-byte size of the added data is counted in the header size only when there is added
    // data.
    const std::size_t size = 7 + (added.empty() ? 0 : 4) + body.size();
    Bytes out = BlockStart(type, added.empty() ? 0 : kLongBlock, static_cast<std::uint16_t>(size));
    if (!added.empty())
        AppendU32(out, static_cast<std::uint32_t>(added.size()));
    Append(out, body);
    out = WithCrc(out);
    // The added data goes after the checksum is set, so the header checksum does not cover it.
    Append(out, added);
    return out;
}

Bytes RarEndBlock() {
    // An end block is the 7-byte block start alone.
    return WithCrc(BlockStart(kEndType, kEndOfArchiveFlags, 7));
}

RarFilePlace AppendRarFile(Bytes& out, const RarFile& file) {
    const Bytes header = RarFileHeaderBlock(file);
    RarFilePlace place;
    // Offsets are positions in out, counting what it held before this call. dataSize is the number
    // of bytes actually written, even when packSize overrides the size the header states.
    place.headerOffset = out.size();
    place.headerSize = header.size();
    place.dataOffset = out.size() + header.size();
    place.dataSize = file.data.size();
    Append(out, header);
    Append(out, file.data);
    return place;
}

RarArchive BuildRarArchive(const std::vector<RarFile>& files) {
    RarArchive archive;
    archive.bytes = RarMarkerBlock();
    // The main header uses its default flags and holds no tail.
    Append(archive.bytes, RarMainHeaderBlock());
    for (const RarFile& file : files)
        archive.places.push_back(AppendRarFile(archive.bytes, file));
    Append(archive.bytes, RarEndBlock());
    return archive;
}

} // namespace testing_support
