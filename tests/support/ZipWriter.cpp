#include "ZipWriter.h"

namespace testing_support {

void AppendU16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void AppendU32(Bytes& out, std::uint32_t v) {
    AppendU16(out, static_cast<std::uint16_t>(v));
    AppendU16(out, static_cast<std::uint16_t>(v >> 16));
}

void AppendU64(Bytes& out, std::uint64_t v) {
    AppendU32(out, static_cast<std::uint32_t>(v));
    AppendU32(out, static_cast<std::uint32_t>(v >> 32));
}

void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}
void Append(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

Bytes ZipEntryBytes(const ZipLocalEntry& e) {
    Bytes out;
    AppendU32(out, 0x04034b50);
    AppendU16(out, e.version);
    AppendU16(out, e.flags);
    AppendU16(out, 0); // stored
    AppendU16(out, 0);
    AppendU16(out, 0);
    AppendU32(out, 0); // CRC-32, which the scan does not read
    AppendU32(out, static_cast<std::uint32_t>(e.headerCompressed >= 0 ? e.headerCompressed : e.data.size()));
    AppendU32(out,
              static_cast<std::uint32_t>(e.headerUncompressed >= 0 ? e.headerUncompressed : e.data.size()));
    AppendU16(out, static_cast<std::uint16_t>(e.name.size()));
    AppendU16(out, static_cast<std::uint16_t>(e.extra.size()));
    Append(out, e.name);
    Append(out, e.extra);
    Append(out, e.data);
    if (e.descriptor) {
        AppendU32(out, 0x08074b50);
        AppendU32(out, 0);
        AppendU32(out, e.descriptorCompressed);
        AppendU32(out, e.descriptorUncompressed);
    }
    return out;
}

} // namespace testing_support
