// The save page while a save runs: the refusals of the way out and of the browser, the destination
// kept as chosen, Stop with its question, Stop in the middle of a list, and the page going away during
// a save.
#include "SaveFilesPageSupport.h"

#include "support/TarSupport.h"

#include <QDir>
#include <filesystem>
#include <gtest/gtest.h>

using namespace gui_support;
using namespace save_page_support;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

TEST_F(SaveFilesPageTest, WhileBusyTheWayOutAndTheBrowserRefuseAndStopAsks) {
    CTandrySaveFilesDlg& page = OpenForArchive(ArchiveZip, dir / "a.zip");
    Click(page, IDC_SAVE_STOP); // nothing runs: no question
    EXPECT_TRUE(boxes.Seen().empty());

    app().m_bRunning = 1;
    for (const int id : {IDC_BACK, IDC_HOME, IDCANCEL, IDC_CAPTION_CLOSE, IDC_BROWSE_DESTINATION})
        Click(page, id);
    WidgetOf(page)->close(); // a system close request refuses the same way
    const std::vector<std::wstring> refusals = {
        L"Please wait for the running process.",  L"Please wait for the running process.",
        L"Please wait for the running process.",  L"Please wait for the running process.",
        L"Please wait while process is running.", L"Please wait for the running process."};
    ASSERT_EQ(boxes.Seen().size(), refusals.size());
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        EXPECT_EQ(boxes.Seen()[i].text, refusals[i]);
        EXPECT_EQ(boxes.Seen()[i].style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
        EXPECT_EQ(boxes.Seen()[i].owner, &page);
        EXPECT_EQ(boxes.Seen()[i].caption, L"Ostrevin v1.0");
    }
    EXPECT_TRUE(page.IsWindowVisible());

    boxes.Answer(IDNO);
    Click(page, IDC_SAVE_STOP);
    EXPECT_EQ(app().m_bRunning, 1);
    boxes.Answer(IDYES);
    Click(page, IDC_SAVE_STOP);
    EXPECT_EQ(app().m_bRunning, 0);
    EXPECT_EQ(LastBox(), L"Are you sure to stop the running process?");
    EXPECT_EQ(boxes.Seen().back().style, static_cast<UINT>(MB_YESNO | MB_ICONINFORMATION));
}

// While a save runs its destination stays as chosen: the box, the edit and the browse button are
// disabled and the box refuses a click. After the save they come back as they were, the edit and the
// browse button still disabled while the box is ticked.
class DestinationWhileSaving : public SaveFilesPageTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DestinationWhileSaving, IsKeptAndComesBackAfter) {
    const bool ticked = GetParam();
    ASSERT_EQ(RunIn(dir.path(), "mkdir src dest"), 0);
    DamagedZip(dir / "src", "a");
    CTandrySaveFilesDlg& page = OpenForArchive(ArchiveZip, dir / "src/a.zip");
    Type(page, dir / "dest");
    if (ticked)
        Click(page, IDC_ORIGINAL_FOLDER);
    QAbstractButton* box = Button(page, IDC_ORIGINAL_FOLDER);
    QAbstractButton* browse = Button(page, IDC_BROWSE_DESTINATION);

    // The page takes the save's end from its event loop only: until the loop runs, the save runs.
    Click(page, IDC_SAVE);
    ASSERT_TRUE(Shown(page, IDC_SAVE_STOP));
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(Edit(page)->isEnabled());
    EXPECT_FALSE(browse->isEnabled());
    Click(page, IDC_ORIGINAL_FOLDER);
    EXPECT_EQ(box->isChecked(), ticked) << "the box refuses a click";

    ASSERT_TRUE(WaitUntil([&] { return app().m_bRunning == 0 && Shown(page, IDC_SAVE); }, 60000));
    ASSERT_FALSE(boxes.Seen().empty());
    EXPECT_EQ(LastBox().rfind(L"Saved 1 of 1 archive.", 0), 0u) << CString(LastBox().c_str()).ToUtf8();
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(box->isChecked(), ticked);
    EXPECT_EQ(Edit(page)->isEnabled(), !ticked);
    EXPECT_EQ(browse->isEnabled(), !ticked);
    EXPECT_EQ(Edit(page)->text().toStdString(), dir / "dest");
    const std::string saved = ticked ? dir / "src" : dir / "dest";
    EXPECT_TRUE(fs::exists(saved + "/a_repaired.zip")) << "saved where the box said when Save was pressed";
}

INSTANTIATE_TEST_SUITE_P(SaveFilesPage, DestinationWhileSaving, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Ticked" : "Unticked"); });

TEST_F(SaveFilesPageTest, StopEndsTheListAfterTheArchiveItIsWriting) {
    ASSERT_EQ(RunIn(dir.path(), "mkdir src dest"), 0);
    for (const char* stem : {"a", "b", "c"})
        DamagedZip(dir / "src", stem);
    const std::map<std::string, Bytes> sources = FolderContents(dir / "src");
    CTandrySaveFilesDlg& page =
        OpenForList(ArchiveZip, {dir / "src/a.zip", dir / "src/b.zip", dir / "src/c.zip"});
    Type(page, dir / "dest");

    // Stop as soon as the second archive reports progress; the worker waits meanwhile.
    bool stopped = false;
    const auto connection =
        QObject::connect(Bar(page, IDC_SAVE_PROGRESS_ARCHIVE), &QProgressBar::valueChanged, [&](int value) {
            if (stopped || value <= 0 || Bar(page, IDC_SAVE_PROGRESS_ALL)->value() != 1)
                return;
            stopped = true;
            for (const int id : {IDC_SAVE_STOP, IDC_SAVE_WAIT, IDC_SAVE_PROGRESS_ARCHIVE,
                                 IDC_SAVE_PROGRESS_ALL, IDC_SAVE_STATUS})
                EXPECT_TRUE(Shown(page, id)) << id;
            EXPECT_FALSE(Shown(page, IDC_SAVE));
            EXPECT_EQ(Text(page, IDC_SAVE_DONE), "1 of 3 archives done.");
            EXPECT_EQ(Text(page, IDC_SAVE_STATUS).toStdString(), "Saving " + dir / "src/b.zip");
            EXPECT_EQ(Bar(page, IDC_SAVE_PROGRESS_ALL)->maximum(), 3);
            QDir().mkpath(OSTREVIN_ARTIFACTS);
            WidgetOf(page)->grab().save(QStringLiteral(OSTREVIN_ARTIFACTS "/save-page-saving.png"));

            boxes.Answer(IDYES);
            Click(page, IDC_SAVE_STOP);
            EXPECT_EQ(app().m_bRunning, 0);
            // Confirmed, but the worker has not ended: the page still refuses, Stop asks no more, and
            // the browse button stays disabled (a click on it shows nothing).
            EXPECT_FALSE(Button(page, IDC_BROWSE_DESTINATION)->isEnabled());
            for (const int id : {IDC_BACK, IDC_HOME, IDCANCEL, IDC_BROWSE_DESTINATION, IDC_SAVE_STOP})
                Click(page, id);
        });
    SaveAndWait(page);
    QObject::disconnect(connection);
    ASSERT_TRUE(stopped);

    std::vector<std::wstring> texts;
    for (const SeenBox& box : boxes.Seen())
        texts.push_back(box.text);
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Are you sure to stop the running process?",
                                                L"Please wait for the running process.",
                                                L"Please wait for the running process.",
                                                L"Please wait for the running process.",
                                                L"Saved 1 of 3 archives. Stopped before the others.\n\n"
                                                L"a.zip -> a_repaired.zip (4 entries)\n"
                                                L"b.zip: not saved, stopped"}));
    EXPECT_EQ(FolderNames(dir / "dest"), std::vector<std::string>{"a_repaired.zip"})
        << "nothing is left of the archive that was stopped";
    EXPECT_EQ(RunIn(dir.path(), "unzip -tq dest/a_repaired.zip > /dev/null"), 0);
    EXPECT_EQ(FolderContents(dir / "src"), sources);
    EXPECT_TRUE(page.IsWindowVisible());
    EXPECT_TRUE(Text(page, IDC_SAVE_DONE).isEmpty());

    Click(page, IDC_BACK); // idle again: the way back is open
    EXPECT_TRUE(m_listPage->IsWindowVisible());
}

// The save page's window going while a save runs (here with the window of the page that owns it) asks
// the save to stop and waits for its worker: once the window is gone, the worker has ended and kept
// nothing of the archive it was writing, and nobody is asked anything.
TEST_F(SaveFilesPageTest, AWindowGoingAwayDuringASaveStopsAndWaitsForItsWorker) {
    // Two entries followed by a gigabyte of zeros (a sparse file): the save's scan runs long.
    const std::string archive = dir / "long.tar";
    WriteBytes(archive, Concat({TarEntry("a.txt", {'a'}), TarEntry("b.txt", {'b', 'b'})}));
    fs::resize_file(archive, fs::file_size(archive) + (1ull << 30));
    ASSERT_EQ(RunIn(dir.path(), "mkdir dest"), 0);
    CTandrySaveFilesDlg& page = OpenForArchive(ArchiveTar, archive);
    const HWND window = page.m_hWnd;
    Type(page, dir / "dest");
    Click(page, IDC_SAVE);
    ASSERT_TRUE(WaitUntil([&] { return Bar(page, IDC_SAVE_PROGRESS_ARCHIVE)->value() > 0; }, 20000));
    ASSERT_EQ(app().m_bRunning, 1);

    m_listPage->DestroyWindow();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(app().m_bRunning, 0) << "the save was asked to stop";
    EXPECT_TRUE(FolderNames(dir / "dest").empty()) << "not even the archive's temporary file is left";
    EXPECT_TRUE(boxes.Seen().empty()) << "no summary for a page that goes";
    app().RemoveTempFolder();
}

} // namespace
