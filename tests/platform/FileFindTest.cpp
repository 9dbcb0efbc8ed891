// The folder enumeration: every entry once with "." and "..", folders and links to folders told
// apart from the rest, full paths in normalised form, and the length limit of a pattern.
#include "platform/core/FileFind.h"
#include "platform/core/FileSystem.h"
#include "platform/core/NativePath.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;
using testing_support::Capture;
using testing_support::TempDir;
using testing_support::WriteText;

namespace {

// Name -> whether it is a folder, and name -> full path, of every entry the pattern lists.
struct Listing {
    BOOL found = FALSE;
    std::map<std::string, bool> folders;
    std::map<std::string, std::string> paths;
    int dots = 0;
};

Listing List(const std::string& pattern) {
    Listing listing;
    CFileFind finder;
    BOOL more = listing.found = finder.FindFile(platform::FromNativePath(pattern));
    while (more) {
        more = finder.FindNextFile();
        const std::string name = platform::NativePath(finder.GetFileName());
        listing.dots += finder.IsDots() ? 1 : 0;
        EXPECT_EQ(listing.folders.count(name), 0u) << "listed once: " << name;
        listing.folders[name] = finder.IsDirectory() != FALSE;
        listing.paths[name] = platform::NativePath(finder.GetFilePath());
    }
    finder.Close();
    return listing;
}

TEST(FileFind, ListsEveryEntryWithFoldersAndLinksToFoldersToldApart) {
    TempDir dir;
    fs::create_directories(dir / "sub");
    WriteText(dir / "a.zip", "x");
    WriteText(dir / "noext", "x");
    fs::create_directory_symlink("sub", dir / "to-sub");
    fs::create_symlink("a.zip", dir / "to-file");
    fs::create_symlink("missing", dir / "dangling");

    // A step up and back: the paths come out in normalised form.
    const Listing listing = List(dir.path() + "/sub/../*.*");
    ASSERT_TRUE(listing.found);
    const std::map<std::string, bool> expected = {
        {".", true},      {"..", true},     {"sub", true},      {"to-sub", true},
        {"a.zip", false}, {"noext", false}, {"to-file", false}, {"dangling", false},
    };
    EXPECT_EQ(listing.folders, expected);
    EXPECT_EQ(listing.dots, 2);
    EXPECT_EQ(listing.paths.at("a.zip"), dir / "a.zip");
    EXPECT_EQ(listing.paths.at("to-sub"), dir / "to-sub");

    // The root's pattern doubles the separator; the paths keep one.
    EXPECT_EQ(List("//*.*").paths.at("tmp"), "/tmp");
    EXPECT_EQ(List(dir.path() + "//*.*").paths.at("a.zip"), dir / "a.zip");
}

TEST(FileFind, ANamePatternNarrowsTheListingIgnoringLetterCase) {
    TempDir dir;
    for (const char* name : {"a.zip", "b.ZIP", "c.rar"})
        WriteText(dir / name, "x");
    EXPECT_EQ(List(dir.path() + "/*.zip").folders,
              (std::map<std::string, bool>{{"a.zip", false}, {"b.ZIP", false}}))
        << "letter case does not count";
    EXPECT_FALSE(List(dir.path() + "/*.7z").found);
}

TEST(FileFind, PatternsOfMaxPathCharactersAndFoldersThatCannotBeListedGiveNothing) {
    TempDir dir;
    const std::size_t base = dir.path().size() + 1;
    ASSERT_LT(base + 10, 255u);
    const std::string longest = dir / std::string(255 - base, 'a'); // pattern of 259 characters
    const std::string tooLong = dir / std::string(256 - base, 'b'); // pattern of 260 characters
    fs::create_directories(longest);
    fs::create_directories(tooLong);
    EXPECT_TRUE(List(longest + "/*.*").found);
    EXPECT_FALSE(List(tooLong + "/*.*").found);
    EXPECT_FALSE(List(dir / "missing/*.*").found);
    WriteText(dir / "file", "x");
    EXPECT_FALSE(List(dir / "file/*.*").found) << "a file is no folder to list";
}

// Names are bytes: a backslash inside a name and a byte that is not UTF-8 come back as they are, in
// the name and in the full path, and the folder that holds them can be listed.
TEST(FileFind, NamesComeBackByteForByte) {
    TempDir dir;
    fs::create_directory(dir / "back\\slash");
    WriteText(dir / "back\\slash/caf\xe9.zip", "x");
    WriteText(dir / "back\\slash/a\\b.zip", "x");
    const Listing listing = List(dir / "back\\slash/*.*");
    ASSERT_TRUE(listing.found);
    const std::map<std::string, bool> expected = {
        {".", true}, {"..", true}, {"caf\xe9.zip", false}, {"a\\b.zip", false}};
    EXPECT_EQ(listing.folders, expected);
    EXPECT_EQ(listing.paths.at("caf\xe9.zip"), dir / "back\\slash/caf\xe9.zip");
    EXPECT_EQ(listing.paths.at("a\\b.zip"), dir / "back\\slash/a\\b.zip");
}

// What a path leads to, links followed: two paths to one folder or file are one, other files are others.
TEST(FileIdentity, LinksLeadToWhatTheyNameAndOtherFilesAreOthers) {
    TempDir dir;
    fs::create_directories(dir / "real");
    WriteText(dir / "real/a.zip", "x");
    WriteText(dir / "real/A.zip", "x");
    fs::create_directory_symlink("real", dir / "link");
    fs::create_directory_symlink("..", dir / "real/up");
    auto identity = [](const std::string& path) {
        return platform::IdentityOf(platform::FromNativePath(path));
    };
    ASSERT_TRUE(identity(dir / "real").has_value());
    EXPECT_EQ(identity(dir / "link"), identity(dir / "real"));
    EXPECT_EQ(identity(dir / "real/up"), identity(dir.path()));
    EXPECT_EQ(identity(dir / "link/a.zip"), identity(dir / "real/a.zip"));
    EXPECT_NE(identity(dir / "real/A.zip"), identity(dir / "real/a.zip"));
    EXPECT_FALSE(identity(dir / "missing").has_value());
}

// The kernel's virtual folders, also through a link, are told apart from the user's folders.
TEST(KernelVirtualFolders, AreToldApartFromTheUsersFolders) {
    TempDir dir;
    fs::create_directory_symlink("/proc", dir / "to-proc");
    const struct {
        std::string folder;
        bool isVirtual;
    } cases[] = {{"/proc", true},         {"/proc/self", true}, {"/sys", true},
                 {dir / "to-proc", true}, {dir.path(), false},  {"/", false}};
    for (const auto& c : cases)
        EXPECT_EQ(platform::IsKernelVirtualFolder(platform::FromNativePath(c.folder)), c.isVirtual)
            << c.folder;
    // /dev is virtual where it is the kernel's devtmpfs mount.
    if (Capture("findmnt -n -o FSTYPE /dev 2>/dev/null").starts_with("devtmpfs")) {
        EXPECT_TRUE(platform::IsKernelVirtualFolder(L"/dev"));
    }
}

} // namespace
