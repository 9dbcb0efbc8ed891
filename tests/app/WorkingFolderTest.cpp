// The working folder: created private to the user, emptied and removed without ever touching what
// lies outside it.
#include "app/VantrelApp.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

} // namespace
