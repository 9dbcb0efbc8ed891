// Builds ZIP local entries byte by byte, for the cases the real zip tool does not write.
#pragma once

#include "TestSupport.h"

namespace testing_support {

struct ZipLocalEntry {
    std::string name;
    Bytes data;
    std::uint16_t version = 20;
    std::uint16_t flags = 0;
    Bytes extra;
    // Sizes written into the header; by default the data's length.
    long long headerCompressed = -1;
    long long headerUncompressed = -1;
    // Bit 3 entries: a 16-byte descriptor with these sizes follows the data.
    bool descriptor = false;
    std::uint32_t descriptorCompressed = 0;
    std::uint32_t descriptorUncompressed = 0;
};

void AppendU16(Bytes& out, std::uint16_t v);
void AppendU32(Bytes& out, std::uint32_t v);
void AppendU64(Bytes& out, std::uint64_t v);
void Append(Bytes& out, const Bytes& more);
void Append(Bytes& out, const std::string& text);

// The local header, name, extra field, data and (optionally) descriptor of one entry; the header's
// CRC-32 is the data's.
Bytes ZipEntryBytes(const ZipLocalEntry& entry);

// The archive up to its first central directory header: what is left when the central directory and
// the end record are lost.
Bytes WithoutCentralDirectory(const Bytes& zip);

// Why the bytes are not a ZIP archive every byte of which belongs to an entry its central directory
// lists: local entries back to back from the first byte, each where its central header says and
// under the same name, each data descriptor (flag bit 3) right after its data and giving the same
// compressed size, then the central directory, then the end records. Empty when they are.
std::string ZipLayoutProblem(const Bytes& zip);

// Why an extra field of the archive, of a central header or of the local header it points to, is not
// extra blocks back to back, each whole in the field. Empty when every one is.
std::string ZipExtraFieldProblem(const Bytes& zip);

} // namespace testing_support
