// ZIP engine throughput: a generated archive of mixed entries (at least 1 GiB by default) and a
// stretch of random bytes without any header, each beside the time `cat` takes to read the same file.
//
//   zip_bench [--size-mib N]
#include "BenchSupport.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace {

void PutU16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void PutU32(std::vector<unsigned char>& out, std::uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// Entries of mixed sizes (many small, some medium, a few large), stored data of random bytes, every
// tenth entry with its sizes in a data descriptor.
void WriteMixedZip(const std::string& path, long long targetBytes) {
    std::ofstream out(path, std::ios::binary);
    bench::FastRandom random(42);
    std::vector<unsigned char> data(64u << 20);
    long long written = 0;
    for (int index = 0; written < targetBytes; ++index) {
        const std::uint64_t pick = random.Next() % 100;
        std::size_t size = pick < 80   ? 1 + random.Next() % 65536
                           : pick < 98 ? 1 + random.Next() % (4u << 20)
                                       : (32u << 20) + random.Next() % (32u << 20);
        random.Fill(data.data(), size);
        const std::string name =
            "dir" + std::to_string(index % 37) + "/file" + std::to_string(index) + ".bin";
        const bool described = index % 10 == 9;
        std::vector<unsigned char> header;
        PutU32(header, 0x04034b50);
        PutU16(header, 20);
        PutU16(header, described ? 8 : 0);
        PutU16(header, 0);
        PutU32(header, 0);
        PutU32(header, 0);
        PutU32(header, described ? 0 : static_cast<std::uint32_t>(size));
        PutU32(header, described ? 0 : static_cast<std::uint32_t>(size));
        PutU16(header, static_cast<unsigned>(name.size()));
        PutU16(header, 0);
        header.insert(header.end(), name.begin(), name.end());
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(size));
        written += static_cast<long long>(header.size() + size);
        if (described) {
            std::vector<unsigned char> descriptor;
            PutU32(descriptor, 0x08074b50);
            PutU32(descriptor, 0);
            PutU32(descriptor, static_cast<std::uint32_t>(size));
            PutU32(descriptor, static_cast<std::uint32_t>(size));
            out.write(reinterpret_cast<const char*>(descriptor.data()), 16);
            written += 16;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    CVantrelApp app;
    const long long sizeMiB = bench::SizeMiBOption(argc, argv, 1024);

    const std::string dir = MakePrivateFolder();
    const std::string intact = dir + "/mixed.zip";
    const std::string damaged = dir + "/no-headers.bin";
    WriteMixedZip(intact, sizeMiB << 20);
    std::ofstream randomBytes(damaged, std::ios::binary);
    bench::WriteRandom(randomBytes, std::max(16LL, sizeMiB / 4) << 20, 7);
    randomBytes.close();

    bench::CompareWithCat("zip intact (mixed entries)", ArchiveZip, intact);
    bench::CompareWithCat("zip random bytes, no header", ArchiveZip, damaged);
    RemoveFolderTree(dir);
    return 0;
}
