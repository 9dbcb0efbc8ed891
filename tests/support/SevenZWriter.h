// Writing small 7z archives byte by byte, for headers that the real archiver never writes: damaged
// relations between their parts, and hostile names.
#pragma once

#include "TestSupport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Header bytes built field by field.
class SevenZBytes {
public:
    SevenZBytes& Number(std::uint64_t value); // the 7z number encoding
    SevenZBytes& Raw(std::initializer_list<int> bytes);
    SevenZBytes& U32(std::uint32_t value);
    SevenZBytes& Append(const Bytes& more);
    SevenZBytes& Append(const SevenZBytes& more) { return Append(more.bytes); }
    // UTF-16LE with its terminating zero.
    SevenZBytes& Name(const std::string& utf8);
    Bytes bytes;
};

// A whole archive: the start header (with its CRCs), the packed data, then the next header.
Bytes SevenZArchiveBytes(const Bytes& packed, const Bytes& nextHeader);

struct SevenZTestEntry {
    SevenZTestEntry(std::string name_, Bytes data_ = {}, bool isDir_ = false,
                    std::optional<std::uint32_t> attrib_ = std::nullopt)
        : name(std::move(name_)), data(std::move(data_)), isDir(isDir_), attrib(attrib_) {}
    std::string name; // UTF-8, stored as the archive holds it (no separator is changed)
    Bytes data;
    bool isDir; // an entry without data is an empty file unless isDir
    std::optional<std::uint32_t> attrib;
};

// The header of an archive whose files with data lie in one folder of one stored (copy) coder, in
// entry order.
Bytes StoredSevenZHeader(const std::vector<SevenZTestEntry>& entries);
Bytes StoredSevenZArchive(const std::vector<SevenZTestEntry>& entries);

} // namespace testing_support
