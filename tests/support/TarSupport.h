// TAR fixtures for the TAR and TAR.GZ tests: byte helpers, a sample tree for GNU tar, what "tar -tvR" shows
// of an archive, and a small writer of header blocks.
#pragma once

#include "TestSupport.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support {

constexpr std::size_t kTarBlock = 512;

// The parts one after another.
Bytes Concat(std::initializer_list<Bytes> parts);
// count bytes from offset from.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count);

// One member as "tar -tvR" lists it: where its first header block lies and what it is.
struct TarMember {
    std::size_t offset; // of its first header block (a long-name block when it has one)
    char kind;          // the listing's first column: '-' regular file, 'd' directory, ...
    long long size;
    std::string name;
};

std::vector<TarMember> ListTarMembers(const std::string& archive);

// The entries a scan lists for the archive: every regular file of size above 0, in order, with
// its name and size (long names as the header's own name field gives them: its 100 bytes followed
// by the mode field, "0000644" for the sample tree).
std::vector<CapturedEntry> ExpectedTarEntries(const std::vector<TarMember>& members);

// A tree under folder/tree: text, random data of exactly 1 MiB, 1 MiB + 1 and more, tiny, empty
// files, empty folders; with longName a file whose path is longer than 100 bytes (tree/long/...).
// Every file has mode 0644.
void MakeSampleTree(const std::string& folder, bool longName);

// One header block: name (copied whole, so a name of 100 bytes or more overruns the name field),
// mode "0000644", the size as 11 octal digits and a zero byte, the type flag, the ustar magic and
// a checksum of 6 octal digits, a zero byte and a space over the unsigned bytes.
struct TarHeaderFields {
    std::string name;
    unsigned long long size = 0;
    char type = '0';
};
Bytes TarHeader(const TarHeaderFields& fields);
// Writes the checksum field again over the block as it stands.
void SealTarHeader(Bytes& block, bool signedBytes = false);
// Header, data and padding to a multiple of 512.
Bytes TarEntry(const std::string& name, const Bytes& data, char type = '0');

} // namespace testing_support
