// RAR engine throughput: generated archives of mixed files (1 GiB by default) and of small files (a
// quarter of that), and two archives whose files enclose a 64 MiB damaged stretch of random bytes (a
// candidate type every few dozen bytes) or of zeros (none); each beside the time `cat` takes to read
// the same file.
//
//   rar_bench [--size-mib N]
#include "BenchSupport.h"
#include "support/RarWriter.h"

#include <fstream>

using testing_support::RarFile;

namespace {

constexpr long long kDamagedStretch = 64LL << 20;

void Put(std::ofstream& out, const testing_support::Bytes& bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void PutFile(std::ofstream& out, const RarFile& file) {
    Put(out, testing_support::RarFileHeaderBlock(file));
    Put(out, file.data);
}

void PutStart(std::ofstream& out) {
    Put(out, testing_support::RarMarkerBlock());
    Put(out, testing_support::RarMainHeaderBlock());
}

RarFile RandomFile(const std::string& name, std::size_t size, bench::FastRandom& random) {
    RarFile file;
    file.name = name;
    file.data.resize(size);
    random.Fill(file.data.data(), size);
    return file;
}

// Files with stored data of random bytes: of mixed sizes (many small, some medium, a few large), or
// all small (up to 16 KiB).
void WriteIntactRar(const std::string& path, long long targetBytes, bool mixed) {
    std::ofstream out(path, std::ios::binary);
    bench::FastRandom random(42);
    PutStart(out);
    long long written = 0;
    for (int index = 0; written < targetBytes; ++index) {
        const std::uint64_t pick = mixed ? random.Next() % 100 : 0;
        const std::size_t size = pick < 80   ? 1 + random.Next() % (mixed ? 65536 : 16384)
                                 : pick < 98 ? 1 + random.Next() % (4u << 20)
                                             : (32u << 20) + random.Next() % (32u << 20);
        const std::string name =
            "dir" + std::to_string(index % 37) + "\\file" + std::to_string(index) + ".bin";
        PutFile(out, RandomFile(name, size, random));
        written += static_cast<long long>(size + 50);
    }
    Put(out, testing_support::RarEndBlock());
}

// A file, the damaged stretch, another file.
void WriteDamagedRar(const std::string& path, bool randomStretch) {
    std::ofstream out(path, std::ios::binary);
    bench::FastRandom random(7);
    PutStart(out);
    PutFile(out, RandomFile("before.bin", 1u << 20, random));
    if (randomStretch) {
        bench::WriteRandom(out, kDamagedStretch, 9);
    } else {
        const std::vector<char> zeros(1u << 20);
        for (long long done = 0; done < kDamagedStretch; done += static_cast<long long>(zeros.size()))
            out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    PutFile(out, RandomFile("after.bin", 1u << 20, random));
    Put(out, testing_support::RarEndBlock());
}

} // namespace

int main(int argc, char** argv) {
    CVantrelApp app;
    const long long sizeMiB = bench::SizeMiBOption(argc, argv, 1024);

    const std::string dir = MakePrivateFolder();
    const std::string intact = dir + "/mixed.rar";
    const std::string small = dir + "/small-files.rar";
    const std::string randomDamage = dir + "/random-stretch.rar";
    const std::string zeroDamage = dir + "/zero-stretch.rar";
    WriteIntactRar(intact, sizeMiB << 20, true);
    WriteIntactRar(small, std::max(16LL, sizeMiB / 4) << 20, false);
    WriteDamagedRar(randomDamage, true);
    WriteDamagedRar(zeroDamage, false);

    bench::CompareWithCat("rar intact (mixed files)", ArchiveRar, intact);
    bench::CompareWithCat("rar intact (small files)", ArchiveRar, small);
    bench::CompareWithCat("rar 64 MiB of random bytes", ArchiveRar, randomDamage);
    bench::CompareWithCat("rar 64 MiB of zeros", ArchiveRar, zeroDamage);
    RemoveFolderTree(dir);
    return 0;
}
