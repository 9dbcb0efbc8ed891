// Searching folders on the file list page: what each kind finds, a cancelled or empty search, links,
// the pattern limit and folders that cannot be read.
#include "FileListPageSupport.h"
#include "platform/qt/FileChooser.h"

#include <QDir>
#include <QLabel>
#include <QTreeView>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace file_list_page_support;
using namespace gui_support;
using platform::qt::FileChooser;
namespace fs = std::filesystem;
using testing_support::WriteText;

namespace {

// For ZIP, names ending in .zip in any letter case are listed; the folder named x.zip is searched, not
// listed.
TEST_F(FileListPageTest, SearchListsTheArchivesOfTheKindBelowTheFolder) {
    for (const char* name : {"a.zip", "b.ZIP", "c.zip.bak", "d", "e.zipx", "x.zip/f.zip"}) {
        fs::create_directories(fs::path(dir / name).parent_path());
        WriteText(dir / name, "x");
    }
    Open(ArchiveZip);
    Search(dir.path());
    const Paths expected = {dir / "a.zip", dir / "b.ZIP", dir / "x.zip/f.zip"};
    EXPECT_EQ(Sorted(page->Rows()), expected);
    EXPECT_EQ(Sorted(page->FoundFiles()), expected);
    EXPECT_EQ(page->FoundCount(), 3);
    EXPECT_TRUE(boxes.Seen().empty());
    ExpectIdle(3);
    EXPECT_EQ(Bar()->maximum(), 3);
    EXPECT_EQ(Bar()->value(), 3);
    EXPECT_EQ(qobject_cast<QLabel*>(Control(*page, IDC_CURRENT_FILE))->text().toStdString(),
              page->Rows().back())
        << "the path added last";
    auto* view = qobject_cast<QTreeView*>(Control(*page, IDC_LIST_FILES));
    WaitUntil([&] { return view->model()->rowCount() == 3; });
    EXPECT_FALSE(view->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull()) << "image 0";

    // The screenshot a person looks at: build/artifacts/file-list-page.png.
    page->List().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    QDir().mkpath(OSTREVIN_ARTIFACTS);
    EXPECT_TRUE(WidgetOf(*page)->grab().save(QStringLiteral(OSTREVIN_ARTIFACTS "/file-list-page.png")));

    // Searching again finds the same paths, now all listed: one notice each, no new row.
    Search(dir.path());
    EXPECT_EQ(boxes.Seen().size(), 3u);
    ExpectIdle(3);
}

// Each kind's extension is the text after the name's last dot, in any letter case.
struct KindCase {
    const char* name;
    int kind;
    Paths found;
};

class SearchByKind : public FileListPageTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(SearchByKind, ComparesTheTextAfterTheLastDot) {
    for (const char* name : {"a.zip", "a.rar", "a.tar", "a.tar.gz", "b.tgz", "C.GZ", "d.7Z", "e.7zip", "gz",
                             "inner.gz/f.tar", "noext"}) {
        fs::create_directories(fs::path(dir / name).parent_path());
        WriteText(dir / name, "x");
    }
    Open(GetParam().kind);
    Search(dir.path());
    Paths expected;
    for (const std::string& name : GetParam().found)
        expected.push_back(dir / name);
    EXPECT_EQ(Sorted(page->Rows()), Sorted(expected));
    ExpectIdle(static_cast<int>(expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SearchByKind,
                         ::testing::Values(KindCase{"Zip", ArchiveZip, {"a.zip"}},
                                           KindCase{"Rar", ArchiveRar, {"a.rar"}},
                                           KindCase{"TarNotTarGz", ArchiveTar, {"a.tar", "inner.gz/f.tar"}},
                                           KindCase{"GzNotTgz", ArchiveTarGz, {"a.tar.gz", "C.GZ"}},
                                           KindCase{"SevenZip", ArchiveSevenZip, {"d.7Z"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileListPageTest, ACancelledSearchChangesNothingAndAnEmptyOneOnlyTheCount) {
    WriteText(dir / "a.zip", "x");
    fs::create_directories(dir / "empty");
    Open();
    Search(dir.path());
    ExpectIdle(1);

    WhenModalShows<FileChooser>([](FileChooser* dialog) { QMetaObject::invokeMethod(dialog, "reject"); });
    Click(*page, IDC_SEARCH_FILES);
    ASSERT_TRUE(WaitForTheWorker());
    EXPECT_EQ(page->FoundCount(), 0);
    ExpectIdle(1);

    Search(dir / "empty");
    EXPECT_EQ(Bar()->maximum(), 0) << "range 0..0";
    EXPECT_TRUE(page->FoundFiles().empty());
    EXPECT_TRUE(boxes.Seen().empty());
    ExpectIdle(1);
}

// Links are followed, but every real folder is entered once and every real file found once, under the
// path met first: a link back to the folder itself or up to its parent ends at once, a folder that two
// paths lead to is searched once, and a link to an archive adds nothing.
TEST_F(FileListPageTest, LinksAreFollowedButEachFolderAndFileIsFoundOnce) {
    fs::create_directories(dir / "real");
    WriteText(dir / "real/f.zip", "x");
    fs::create_directory_symlink("real", dir / "link");
    fs::create_directories(dir / "loop");
    WriteText(dir / "loop/a.zip", "x");
    fs::create_directory_symlink(".", dir / "loop/back-to-the-same-folder");
    fs::create_directory_symlink("..", dir / "loop/up");
    fs::create_symlink("loop/a.zip", dir / "alias.zip");
    Open();
    Search(dir.path());

    const Paths rows = page->Rows();
    ASSERT_EQ(rows.size(), 2u) << ::testing::PrintToString(rows);
    Paths files;
    for (const std::string& row : rows)
        files.push_back(fs::canonical(row).string());
    EXPECT_EQ(Sorted(files), (Paths{fs::canonical(dir / "loop/a.zip").string(),
                                    fs::canonical(dir / "real/f.zip").string()}));
    EXPECT_EQ(page->FoundFiles(), rows);
    EXPECT_TRUE(boxes.Seen().empty()) << "nothing is found twice";
    ExpectIdle(2);
}

// The kernel's virtual folders are no place for archives, and /proc leads back into the whole tree: a
// link to them is not followed. Should the search go in all the same, Stop ends it after the time
// allowed, so that the test ends with a failure.
TEST_F(FileListPageTest, TheKernelsVirtualFoldersAreNotEntered) {
    WriteText(dir / "x.zip", "x");
    for (const char* system : {"/proc", "/sys", "/dev"})
        fs::create_directory_symlink(system, dir / ("to" + std::string(system).replace(0, 1, "-")));
    Open();
    Search(dir.path(), false);
    const bool ended = WaitForTheWorker(30000);
    if (!ended) {
        app().m_bRunning = 0;
        ASSERT_TRUE(WaitForTheWorker(60000));
    }
    EXPECT_TRUE(ended) << "the search went into the kernel's folders";
    EXPECT_EQ(page->Rows(), Paths{dir / "x.zip"});
}

TEST_F(FileListPageTest, AFolderWhosePatternReaches260CharactersIsNotEntered) {
    const std::size_t base = dir.path().size() + 1;
    ASSERT_LT(base + 10, 255u);
    // The pattern is the folder, a separator and "*.*": 259 characters is the longest one entered.
    const std::string entered = std::string(255 - base, 'e');
    const std::string refused = std::string(256 - base, 'r');
    fs::create_directories(dir / entered);
    fs::create_directories(dir / refused);
    WriteText(dir / (entered + "/in.zip"), "x");
    WriteText(dir / (refused + "/out.zip"), "x");
    Open();
    Search(dir.path());
    EXPECT_EQ(page->Rows(), Paths{dir / (entered + "/in.zip")});
    EXPECT_TRUE(boxes.Seen().empty());
}

// While it lives, this thread and the threads it starts are held to the files' modes, also when the
// tests run as the superuser: it lays down the capabilities that pass over them.
class HeldToFileModes {
public:
    HeldToFileModes() {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct held[2] = {m_saved[0], m_saved[1]};
        held[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_changed = ::syscall(SYS_capset, &m_header, held) == 0;
    }
    ~HeldToFileModes() {
        if (m_changed)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    HeldToFileModes(const HeldToFileModes&) = delete;
    HeldToFileModes& operator=(const HeldToFileModes&) = delete;
    // True when files can be kept from this thread by their modes.
    bool Holds() const { return m_changed || ::geteuid() != 0; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};

TEST_F(FileListPageTest, AFolderThatCannotBeReadYieldsNothingAndNoMessage) {
    fs::create_directories(dir / "locked");
    WriteText(dir / "locked/hidden.zip", "x");
    WriteText(dir / "open.zip", "x");
    fs::permissions(dir / "locked", fs::perms::none);
    Open();
    {
        const HeldToFileModes held;
        if (!held.Holds())
            GTEST_SKIP() << "the superuser's capabilities cannot be laid down here";
        DIR* probe = ::opendir((dir / "locked").c_str());
        const bool readable = probe != nullptr;
        if (probe)
            ::closedir(probe);
        ASSERT_FALSE(readable) << "the folder cannot be read";
        Search(dir.path());
    }
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_EQ(page->Rows(), Paths{dir / "open.zip"});
    EXPECT_TRUE(boxes.Seen().empty());
    ExpectIdle(1);
}

} // namespace
