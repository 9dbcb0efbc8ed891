// Fuzz target: opens arbitrary bytes as a 7z archive and reads every name of what opened.
#include "sevenzip/SevenZOpen.h"
#include "support/SevenZMemoryStream.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Keeps single allocations inside the fuzzer's memory limit; larger ones fail as a full heap would.
constexpr std::size_t kFuzzMaxAllocation = 64u << 20;

void* FuzzAlloc(void*, std::size_t size) {
    return size == 0 || size > kFuzzMaxAllocation ? nullptr : std::malloc(size);
}
void FuzzFree(void*, void* address) {
    std::free(address);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testing_support::SevenZMemoryStream stream(data, size);
    ISzAlloc alloc{FuzzAlloc, FuzzFree};
    SevenZDatabase db{};
    SevenZInitDatabase(&db);
    if (SevenZOpenArchive(&db, stream.stream(), &alloc, &alloc) == SZ_OK) {
        std::vector<UInt16> name;
        for (UInt32 i = 0; i < db.Tables.NumFiles; ++i) {
            name.resize(SevenZGetEntryName(&db, i, nullptr) + 1);
            SevenZGetEntryName(&db, i, name.data());
            const UInt32 folder = db.FileFolder[i];
            if (folder != kNoFolder && db.FolderFirstFile[folder] > i)
                std::abort(); // a file before the first file of its folder
        }
    }
    SevenZFreeDatabase(&db, &alloc);
    return 0;
}
