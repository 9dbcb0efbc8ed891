// The working folder: created private to the user, emptied and removed without ever touching what
// lies outside it.
#include "app/VantrelApp.h"
#include "engines/ScanRunner.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Points the temporary path at a folder of the test's own for the test's duration.
class WorkingFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* previous = std::getenv("TMPDIR");
        m_previous = previous ? previous : "";
        m_hadPrevious = previous != nullptr;
        ::setenv("TMPDIR", (tmp / "tmp").c_str(), 1);
        fs::create_directory(tmp / "tmp");
        app().m_strTempFolder.Empty();
    }
    void TearDown() override {
        app().RemoveTempFolder();
        app().m_strTempFolder.Empty();
        if (m_hadPrevious)
            ::setenv("TMPDIR", m_previous.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    static CVantrelApp& app() { return *VantrelApp(); }
    std::string privateBase() const { return tmp / ("tmp/ostrevin-" + std::to_string(::geteuid())); }
    static std::string native(const CString& path) { return platform::NativePath(path); }

    TempDir tmp;

private:
    std::string m_previous;
    bool m_hadPrevious = false;
};

TEST_F(WorkingFolderTest, IsCreatedInsideAPrivateFolderAndEndsWithASeparator) {
    const CString folder = app().CreateTempFolder();
    EXPECT_EQ(folder, app().m_strTempFolder);
    EXPECT_EQ(folder, CString::FromUtf8(privateBase() + "/tmpLorva/"));
    EXPECT_TRUE(fs::is_directory(native(folder)));

    struct stat st {};
    ASSERT_EQ(::lstat(privateBase().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u) << "no access for group or others";

    // A second creation reuses the folder and what it holds.
    WriteText(native(folder) + "kept", "x");
    EXPECT_EQ(app().CreateTempFolder(), folder);
    EXPECT_TRUE(fs::exists(native(folder) + "kept"));
}

TEST_F(WorkingFolderTest, RemovalBeforeAnyCreationTouchesNothing) {
    fs::create_directories(privateBase() + "/tmpLorva");
    WriteText(privateBase() + "/tmpLorva/left-by-an-earlier-run", "x");
    app().RemoveTempFolder();
    EXPECT_TRUE(fs::exists(privateBase() + "/tmpLorva/left-by-an-earlier-run"));
}

TEST_F(WorkingFolderTest, RemovalDeletesEverythingInsideAndNothingOutside) {
    // Outside the working folder: a file and a folder with content that links inside point at.
    fs::create_directories(tmp / "outside/folder");
    WriteText(tmp / "outside/file.txt", "precious");
    WriteText(tmp / "outside/folder/inner.txt", "precious too");

    const std::string w = native(app().CreateTempFolder());
    fs::create_directories(w + "a/b/c");
    WriteText(w + "top.tar", "t");
    WriteText(w + "a/b/c/deep.bin", "d");
    WriteText(w + "a/readonly.txt", "r");
    ::chmod((w + "a/readonly.txt").c_str(), 0400);
    fs::create_directories(w + "locked/sub");
    WriteText(w + "locked/sub/f", "f");
    ::chmod((w + "locked").c_str(), 0500);
    fs::create_symlink(tmp / "outside/file.txt", w + "link-to-file");
    fs::create_symlink(tmp / "outside/folder", w + "a/link-to-folder");
    fs::create_symlink(tmp / "outside/folder", w + "a/b/c/link-to-folder-with-slash");
    fs::create_symlink("/nonexistent/target", w + "dangling");

    app().RemoveTempFolder();

    EXPECT_FALSE(fs::exists(fs::symlink_status(w.substr(0, w.size() - 1)))) << "the working folder is gone";
    EXPECT_EQ(ReadBytes(tmp / "outside/file.txt").size(), 8u);
    EXPECT_TRUE(fs::exists(tmp / "outside/folder/inner.txt"));
    EXPECT_TRUE(fs::is_directory(privateBase())) << "the private folder itself stays";
}

TEST_F(WorkingFolderTest, AWorkingFolderReplacedByALinkIsNotFollowed) {
    fs::create_directories(tmp / "outside");
    WriteText(tmp / "outside/file.txt", "precious");
    const std::string w = native(app().CreateTempFolder());
    fs::remove(w.substr(0, w.size() - 1));
    fs::create_directory_symlink(tmp / "outside", w.substr(0, w.size() - 1));

    app().RemoveTempFolder();
    app().DeleteFolderContents(app().m_strTempFolder);

    EXPECT_TRUE(fs::exists(tmp / "outside/file.txt"));
}

TEST_F(WorkingFolderTest, APlantedPrivateFolderNameIsNotTrusted) {
    // The expected name is a link to a folder someone else could read: a fresh folder is used instead.
    fs::create_directories(tmp / "elsewhere");
    fs::create_directory_symlink(tmp / "elsewhere", privateBase());
    const std::string w = native(app().CreateTempFolder());
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.rfind(privateBase() + "-", 0), 0u) << w;
    EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
    struct stat st {};
    ASSERT_EQ(::lstat(fs::path(w).parent_path().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    app().RemoveTempFolder();
    fs::remove_all(fs::path(w).parent_path().parent_path());
}

TEST_F(WorkingFolderTest, APrivateFolderWithAWideModeIsNarrowed) {
    fs::create_directories(privateBase());
    ::chmod(privateBase().c_str(), 0777);
    app().CreateTempFolder();
    struct stat st {};
    ASSERT_EQ(::lstat(privateBase().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The temporary path is the system's: a backslash or a byte that is not UTF-8 in it is kept, and the
// working folder is made, emptied and removed right there.
TEST_F(WorkingFolderTest, IsMadeWhereATemporaryPathNamedInAnyBytesLeads) {
    const std::string base = tmp / "t\\mp-caf\xe9";
    fs::create_directory(base);
    ::setenv("TMPDIR", base.c_str(), 1);
    const CString folder = app().CreateTempFolder();
    EXPECT_EQ(native(folder), base + "/ostrevin-" + std::to_string(::geteuid()) + "/tmpLorva/");
    ASSERT_TRUE(fs::is_directory(native(folder)));
    WriteText(native(folder) + "scratch", "x");
    app().RemoveTempFolder();
    EXPECT_FALSE(fs::exists(native(folder)));
    EXPECT_TRUE(fs::is_directory(base + "/ostrevin-" + std::to_string(::geteuid())));
}

// Makes a chain of folders "d" inside a folder, one descriptor at a time, with a file beside each
// tenth level and at the bottom; a deeper path than any single path string may name.
bool MakeDeepTree(const std::string& folder, int levels) {
    return WalkDownLevels(folder, static_cast<std::size_t>(levels), [levels](int at, std::size_t i) {
        if (i % 10 == 0 || i == static_cast<std::size_t>(levels) - 1) {
            const int file = ::openat(at, "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0400);
            if (file >= 0)
                ::close(file);
        }
        return ::mkdirat(at, "d", 0700) == 0 ? ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    });
}

// A tree far deeper than the limit of open files goes whole, whichever removal takes it: each runs in a
// child process whose limit is lowered to 64 descriptors.
TEST_F(WorkingFolderTest, ATreeDeeperThanTheLimitOfOpenFilesIsRemovedWhole) {
    struct Case {
        const char* name;
        std::function<std::string()> make; // the folder to fill
        std::function<void(const std::string&)> remove;
    };
    const Case cases[] = {
        {"working folder", [] { return native(app().CreateTempFolder()); },
         [](const std::string&) { app().RemoveTempFolder(); }},
        {"private folder", [] { return MakePrivateFolder(); },
         [](const std::string& f) { RemoveFolderTree(f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = platform::WithoutTrailingSeparator(c.make());
        ASSERT_FALSE(folder.empty());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit low{64, 64};
            if (::setrlimit(RLIMIT_NOFILE, &low) != 0 || !MakeDeepTree(folder, 300))
                ::_exit(2);
            c.remove(folder);
            struct stat st {};
            ::_exit(::lstat(folder.c_str(), &st) == 0 ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the tree could not be made; 1: the folder stayed";
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    }
}

} // namespace
