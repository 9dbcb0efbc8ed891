// Adding files on the file list page, and the notices of a run: duplicates, names that differ only in
// letter case, and files that are gone when their turn comes.
#include "FileListPageSupport.h"
#include "platform/qt/FileChooser.h"

#include <QTreeView>
#include <filesystem>
#include <gtest/gtest.h>

using namespace file_list_page_support;
using namespace gui_support;
using platform::qt::FileChooser;
namespace fs = std::filesystem;
using testing_support::RunIn;
using testing_support::WriteText;

namespace {

// Two files whose names differ only in letter case are two archives, as the file system has them; the
// same path met again is a duplicate, with its notice. "Do not show again" holds for the rest of its
// run only.
TEST_F(FileListPageTest, OnlyTheSamePathAgainIsADuplicate) {
    for (const char* name : {"a.zip", "A.ZIP", "b.zip", "B.Zip", "c.zip"})
        WriteText(dir / name, "x");
    Open();
    Search(dir.path());
    EXPECT_TRUE(boxes.Seen().empty()) << "a name in other letter case is no duplicate";
    Paths names;
    for (const std::string& row : page->Rows())
        names.push_back(fs::path(row).filename().string());
    EXPECT_EQ(Sorted(names), (Paths{"A.ZIP", "B.Zip", "a.zip", "b.zip", "c.zip"}));
    ExpectIdle(5);

    boxes.Answer(IDOK, true); // the first notice is closed with its box ticked
    Search(dir.path());
    ASSERT_EQ(boxes.Seen().size(), 1u) << "the other duplicates of the run show nothing";
    const SeenBox notice = boxes.Seen()[0];
    EXPECT_EQ(notice.caption, L"Ostrevin v1.0");
    EXPECT_EQ(notice.style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(notice.checkBoxText, L"Do not show again");
    const std::wstring suffix = L"already exist in the list.";
    ASSERT_GT(notice.text.size(), suffix.size());
    const std::string duplicate = CString(notice.text.substr(0, notice.text.size() - suffix.size())).ToUtf8();
    EXPECT_EQ(notice.text.substr(notice.text.size() - suffix.size()), suffix) << "the path directly before";

    // The notice named a listed path as it is listed; nothing was added.
    const Paths rows = page->Rows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), duplicate), 1);
    EXPECT_EQ(fs::path(duplicate).parent_path(), fs::path(dir.path()));
    ExpectIdle(5);

    // The next run shows its notices again; closing them with the box clear changes nothing.
    Search(dir.path());
    EXPECT_EQ(boxes.Seen().size(), 1u + 5u);
    ExpectIdle(5);
}

TEST_F(FileListPageTest, AddFilesAppendsTheChosenFilesOfAnyKindThatExist) {
    for (const char* name : {"a.zip", "b.zip", "notes.txt", "c.zip"})
        WriteText(dir / name, "x");
    Open();

    QString filter;
    QString suffix;
    bool multiple = false;
    QWidget* owner = nullptr;
    WhenModalShows<FileChooser>([&](FileChooser* dialog) {
        owner = dialog->parentWidget();
        filter = dialog->nameFilters().join('|');
        suffix = dialog->defaultSuffix();
        multiple = dialog->fileMode() == QFileDialog::ExistingFiles;
        QMetaObject::invokeMethod(dialog, "reject");
    });
    Click(*page, IDC_ADD_FILES);
    ASSERT_TRUE(WaitForTheWorker());
    EXPECT_EQ(filter, "ZIP File(s) (*.zip)");
    EXPECT_EQ(suffix, "zip");
    EXPECT_TRUE(multiple);
    EXPECT_EQ(owner, WidgetOf(*page));
    ExpectIdle(0); // Cancel: nothing added, the page idle

    Add(dir.path(), {"b.zip", "notes.txt", "a.zip"});
    EXPECT_EQ(page->Rows(), (Paths{dir / "b.zip", dir / "notes.txt", dir / "a.zip"}))
        << "in the chosen order";
    EXPECT_TRUE(boxes.Seen().empty());
    ExpectIdle(3);
    EXPECT_EQ(Bar()->value(), 0) << "the bar is reset after an add";

    // A chosen file that is gone when its turn comes: the notice without the path, and the run goes on.
    BeforeBox removeC(L"already exist in the list.", [&] { fs::remove(dir / "c.zip"); });
    Add(dir.path(), {"a.zip", "c.zip"});
    EXPECT_TRUE(removeC.Done());
    EXPECT_EQ(Texts(), (std::vector<std::wstring>{CString::FromUtf8(dir / "a.zip").Str() +
                                                      L"already exist in the list.",
                                                  L"Selected file is not valid."}));
    ExpectIdle(3);
}

// A path is bytes: archives whose names hold a backslash or a byte that is not UTF-8, and two whose names
// differ only in letter case, are added and found as the file system names them, shown readably, and
// saved beside themselves under their own names' bytes followed by "_repaired".
TEST_F(FileListPageTest, ArchivesNamedInAnyBytesAreAddedFoundAndSaved) {
    const testing_support::TempDir made;
    ASSERT_EQ(RunIn(made.path(), "echo hello > f.txt && zip -q -X x.zip f.txt"), 0);
    const std::vector<std::string> stems = {"back\\slash", "caf\xe9", "a", "A"};
    std::vector<std::string> names;
    Paths paths;
    for (const std::string& stem : stems) {
        names.push_back(stem + ".zip");
        paths.push_back(dir / names.back());
        fs::copy_file(made / "x.zip", paths.back());
    }
    Open();
    Add(dir.path(), names);
    EXPECT_EQ(page->Rows(), paths);
    EXPECT_TRUE(boxes.Seen().empty());
    ExpectIdle(4);
    auto* view = qobject_cast<QTreeView*>(Control(*page, IDC_LIST_FILES));
    ASSERT_TRUE(WaitUntil([&] { return view->model()->rowCount() == 4; }));
    EXPECT_EQ(view->model()->index(1, 0).data().toString().toStdWString(),
              CString::FromUtf8(dir.path()).Str() + L"/caf\uFFFD.zip")
        << "shown readably";

    Click(*page, IDC_REMOVE_ALL);
    Search(dir.path());
    EXPECT_EQ(Sorted(page->Rows()), Sorted(paths));
    EXPECT_TRUE(boxes.Seen().empty());

    app().m_nSourceMode = SourceArchiveList; // as the source page leaves it
    Click(*page, IDC_NEXT);
    CTandrySaveFilesDlg* save = page->SavePage();
    ASSERT_NE(save, nullptr);
    Click(*save, IDC_ORIGINAL_FOLDER);
    Click(*save, IDC_SAVE);
    ASSERT_TRUE(
        WaitUntil([&] { return app().m_bRunning == 0 && Control(*save, IDC_SAVE)->isVisible(); }, 60000));
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_TRUE(boxes.Seen().back().text.starts_with(L"Saved 4 of 4 archives."))
        << CString(boxes.Seen().back().text.c_str()).ToUtf8();
    for (const std::string& stem : stems) {
        const std::string repaired = dir / (stem + "_repaired.zip");
        EXPECT_TRUE(fs::is_regular_file(repaired)) << repaired;
        EXPECT_EQ(RunIn(dir.path(), "unzip -tq " + testing_support::Quote(repaired) + " > /dev/null"), 0);
    }
}

TEST_F(FileListPageTest, AFoundPathThatVanishedIsNamedInItsNotice) {
    for (const char* name : {"a.zip", "b.zip"})
        WriteText(dir / name, "x");
    Open();
    Search(dir.path());
    ASSERT_EQ(page->List().GetItemCount(), 2);
    const std::string listed = page->Rows()[0];
    const std::string other = page->Rows()[1];
    // Remove the row found second, search again, and take its file away while the first one's notice is
    // open.
    page->List().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    Click(*page, IDC_REMOVE_FILES);
    BeforeBox vanish(L"already exist in the list.", [&] { fs::remove(other); });
    Search(dir.path());
    EXPECT_EQ(Texts(),
              (std::vector<std::wstring>{CString::FromUtf8(listed).Str() + L"already exist in the list.",
                                         CString::FromUtf8(other).Str() + L"Selected file is not valid."}));
    EXPECT_EQ(page->Rows(), Paths{listed});
    ExpectIdle(1);
}

} // namespace
