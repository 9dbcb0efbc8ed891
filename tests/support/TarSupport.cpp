/*
 * Helpers for TAR tests: byte slicing, a sample tree built with shell commands, and parsing of GNU
 * tar's verbose listing with block numbers into member offsets. Also here are the entries a scan
 * is expected to report and hand-built ustar header blocks with a recomputed checksum.
 */
#include "TarSupport.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <sstream>

namespace testing_support {

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

std::vector<TarMember> ListTarMembers(const std::string& archive) {
    std::vector<TarMember> members;
    // -R prefixes each line with "block N: ", and literal quoting keeps names as stored; stderr is
    // dropped.
    std::istringstream lines(Capture("tar --quoting-style=literal -tvRf " + Quote(archive) + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        std::size_t block = 0;
        int used = 0;
        // Lines without that prefix, and lines whose text after the prefix starts with "** ", are
        // skipped.
        if (std::sscanf(line.c_str(), "block %zu: %n", &block, &used) != 1 ||
            line.find("** ", used) == std::size_t(used))
            continue;
        std::istringstream fields(line.substr(static_cast<std::size_t>(used)));
        std::string perms, owner, size, date, time;
        fields >> perms >> owner >> size >> date >> time;
        std::string name;
        std::getline(fields, name);
        // The name is what remains after the five fields, minus its leading space; the offset is
        // the block number times 512.
        members.push_back({block * kTarBlock, perms[0], std::stoll(size), name.substr(1)});
    }
    return members;
}

std::vector<CapturedEntry> ExpectedTarEntries(const std::vector<TarMember>& members) {
    std::vector<CapturedEntry> entries;
    for (const TarMember& m : members) {
        if (m.kind != '-' || m.size == 0)
            continue;
        // A name over 100 bytes fills the name field with no terminator, so the mode "0000644"
        // that follows reads as part of it; a 120-byte name becomes 107 characters.
        const std::string name = m.name.size() > 100 ? m.name.substr(0, 100) + "0000644" : m.name;
        entries.push_back({name, 0, m.size});
    }
    return entries;
}

void MakeSampleTree(const std::string& folder, bool longName) {
    const std::string tree = folder + "/tree";
    RunIn(folder, "mkdir -p tree/sub/deeper tree/empty tree/long");
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + " of a text that compresses well\n";
    WriteText(tree + "/notes.txt", text);
    WriteBytes(tree + "/sub/exact.bin", RandomBytes(1 << 20, 1));
    WriteBytes(tree + "/sub/above.bin", RandomBytes((1 << 20) + 1, 2));
    WriteBytes(tree + "/sub/large.bin", RandomBytes(3 * (1 << 20) + 777, 3));
    WriteBytes(tree + "/sub/deeper/small.bin", RandomBytes(100, 4));
    WriteText(tree + "/empty.txt", "");
    WriteText(tree + "/one.txt", "x");
    if (longName)
        WriteText(tree + "/long/" + std::string(120, 'n') + ".txt", "a long name");
    RunIn(folder, "find tree -type f -exec chmod 0644 {} +");
}

Bytes TarHeader(const TarHeaderFields& fields) {
    Bytes block(kTarBlock, 0);
    std::memcpy(block.data(), fields.name.data(), std::min(fields.name.size(), kTarBlock));
    auto put = [&](std::size_t at, const std::string& text) {
        std::memcpy(block.data() + at, text.data(), text.size());
    };
    // Fields are written without terminators over the zeroed block, so a name of 100 bytes or more
    // is overwritten from offset 100 by these fields.
    put(100, "0000644");
    put(108, "0001750");
    put(116, "0001750");
    char size[16];
    // Writes eleven octal digits: size 1000 gives 00000001750. Byte 135 stays zero unless a long
    // name reached it.
    std::snprintf(size, sizeof size, "%011llo", fields.size);
    put(124, std::string(size, 11));
    put(136, "14000000000");
    block[156] = static_cast<unsigned char>(fields.type);
    put(257, "ustar");
    put(263, "00");
    SealTarHeader(block);
    return block;
}

void SealTarHeader(Bytes& block, bool signedBytes) {
    // The checksum field counts as eight spaces while summing. A block of zeros gives 8 * 32 =
    // 256, written as 000400 followed by a zero byte and a space. With signedBytes, each byte is
    // summed as a signed char instead.
    std::memset(block.data() + 148, ' ', 8);
    long sum = 0;
    for (unsigned char b : block)
        sum += signedBytes ? static_cast<signed char>(b) : b;
    char text[8];
    std::snprintf(text, sizeof text, "%06lo", static_cast<unsigned long>(sum) & 0777777);
    std::memcpy(block.data() + 148, text, 6);
    block[154] = 0;
    block[155] = ' ';
}

Bytes TarEntry(const std::string& name, const Bytes& data, char type) {
    Bytes entry = TarHeader({name, data.size(), type});
    entry.insert(entry.end(), data.begin(), data.end());
    // Pads up to the next 512-byte boundary: a header plus 1000 bytes of data is 1512 bytes,
    // padded to 1536.
    entry.resize((entry.size() + kTarBlock - 1) / kTarBlock * kTarBlock, 0);
    return entry;
}

} // namespace testing_support
