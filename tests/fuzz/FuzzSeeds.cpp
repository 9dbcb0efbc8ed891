// Writes seed archives for the fuzz targets of one kind: what the real archivers never write, made by
// the tests' writers (ZIP64 blocks behind other blocks, sizes no file holds, data descriptors, RAR
// large files, long TAR names, hostile 7z names). scripts/fuzz.sh adds the real archivers' output.
//
//   fuzz_seeds zip|rar|tar|7z FOLDER
#include "support/RarWriter.h"
#include "support/SevenZWriter.h"
#include "support/TarSupport.h"
#include "support/TestSupport.h"
#include "support/ZipWriter.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

ZipLocalEntry ZipEntry(const std::string& name, std::size_t size) {
    ZipLocalEntry e;
    e.name = name;
    e.data = Bytes(size, 'z');
    return e;
}

// A ZIP64 entry as zip -fz writes it: the marker in both sizes, the ZIP64 block after a time block.
ZipLocalEntry Zip64Entry(const std::string& name, std::size_t size, std::uint64_t declared) {
    ZipLocalEntry e = ZipEntry(name, size);
    e.version = 45;
    e.headerCompressed = e.headerUncompressed = 0xFFFFFFFF;
    AppendU16(e.extra, 0x5455);
    AppendU16(e.extra, 5);
    Append(e.extra, Bytes(5, 1));
    AppendU16(e.extra, 1);
    AppendU16(e.extra, 16);
    AppendU64(e.extra, declared);
    AppendU64(e.extra, declared);
    return e;
}

std::vector<Bytes> ZipSeeds() {
    ZipLocalEntry described = ZipEntry("described", 40);
    described.flags = 8;
    described.headerCompressed = described.headerUncompressed = 0;
    described.descriptor = true;
    described.descriptorCompressed = described.descriptorUncompressed = 40;
    ZipLocalEntry undescribed = described;
    undescribed.descriptor = false;
    std::vector<Bytes> seeds;
    for (const std::uint64_t declared :
         {std::uint64_t{30}, std::uint64_t{1} << 40, (std::uint64_t{1} << 63) - 1, std::uint64_t{1} << 63,
          ~std::uint64_t{0}}) {
        Bytes zip = ZipEntryBytes(ZipEntry("a.txt", 20));
        Append(zip, ZipEntryBytes(Zip64Entry("zip64.bin", 30, declared)));
        Append(zip, ZipEntryBytes(ZipEntry("b.txt", 10)));
        seeds.push_back(zip);
    }
    Bytes zip = ZipEntryBytes(described);
    Append(zip, ZipEntryBytes(undescribed));
    Append(zip, ZipEntryBytes(ZipEntry("last", 3)));
    seeds.push_back(zip);
    return seeds;
}

std::vector<Bytes> RarSeeds() {
    RarFile large;
    large.name = "large.bin";
    large.data = Bytes(300, 'l');
    large.largeFile = true;
    RarFile plain;
    plain.name = "dir\\plain.txt";
    plain.data = Bytes(100, 'p');
    RarFile bare;
    bare.name = "bare";
    bare.data = Bytes(7, 'b');
    bare.extendedTime = false;
    RarFile huge = large; // an unpacked size beyond the largest signed one
    huge.name = "huge.bin";
    huge.highUnpSize = 0x80000000;
    return {BuildRarArchive({plain, large, bare}).bytes, BuildRarArchive({plain}).bytes,
            BuildRarArchive({bare, huge, plain}).bytes};
}

std::vector<Bytes> TarSeeds() {
    return {Concat({TarEntry("././@LongLink", Bytes(150, 'n'), 'L'),
                    TarEntry(std::string(150, 'n'), Bytes(10, 'd')), TarEntry("dir/", {}, '5'),
                    TarEntry("short", Bytes(600, 's')), Bytes(1024, 0)})};
}

std::vector<Bytes> SevenZSeeds() {
    return {StoredSevenZArchive({{"a.txt", Bytes(10, 'a')},
                                 {"dir", {}, true},
                                 {"dir/b.txt", Bytes(3, 'b')},
                                 {"../escape.txt", Bytes(2, 'e')},
                                 {"/root.txt", Bytes(1, 'r')},
                                 {"empty"}})};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds zip|rar|tar|7z FOLDER\n");
        return 2;
    }
    const std::string kind = argv[1];
    const std::vector<Bytes> seeds = kind == "zip"   ? ZipSeeds()
                                     : kind == "rar" ? RarSeeds()
                                     : kind == "tar" ? TarSeeds()
                                     : kind == "7z"  ? SevenZSeeds()
                                                     : std::vector<Bytes>{};
    for (std::size_t i = 0; i < seeds.size(); ++i)
        WriteBytes(std::string(argv[2]) + "/written-" + std::to_string(i), seeds[i]);
    return 0;
}
