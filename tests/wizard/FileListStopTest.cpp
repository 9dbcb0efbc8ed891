// Stop on the file list page, and the refusals while a worker lives, also after a confirmed Stop.
#include "FileListPageSupport.h"

#include <QDir>
#include <filesystem>
#include <gtest/gtest.h>

using namespace file_list_page_support;
using namespace gui_support;
namespace fs = std::filesystem;
using testing_support::WriteText;

namespace {

// While the worker of a search waits in the notice for a path that is listed already, the page
// answers: it refuses what would change the list or leave, No to Stop leaves the run going, and Yes ends
// it: the next path not yet listed is not added.
TEST_F(FileListPageTest, StopEndsARunningSearchAndThePageAnswersMeanwhile) {
    for (const char* name : {"a.zip", "b.zip", "c.zip"})
        WriteText(dir / name, "x");
    Open();
    Add(dir.path(), {"b.zip"});
    ASSERT_EQ(page->List().GetItemCount(), 1);

    bool checked = false;
    BeforeBox held(L"already exist in the list.", [&] {
        EXPECT_EQ(app().m_bRunning, 1);
        EXPECT_TRUE(Shown(IDC_STOP));
        EXPECT_FALSE(Shown(IDC_NEXT));
        EXPECT_TRUE(Shown(IDC_LIST_WAIT));
        EXPECT_TRUE(Shown(IDC_LIST_PROGRESS));
        EXPECT_FALSE(Shown(IDC_FILE_COUNT));
        QDir().mkpath(OSTREVIN_ARTIFACTS);
        EXPECT_TRUE(
            WidgetOf(*page)->grab().save(QStringLiteral(OSTREVIN_ARTIFACTS "/file-list-page-running.png")));

        const struct {
            int id;
            const std::wstring& text;
        } refusals[] = {
            {IDC_ADD_FILES, kAddWhileBusy},       {IDC_SEARCH_FILES, kAddWhileBusy},
            {IDC_REMOVE_FILES, kRemoveWhileBusy}, {IDC_REMOVE_ALL, kRemoveWhileBusy},
            {IDC_NEXT, kWaitWhileBusy},           {IDC_BACK, kWaitWhileBusy},
            {IDC_HOME, kWaitWhileBusy},           {IDCANCEL, kWaitWhileBusy},
        };
        for (const auto& r : refusals) {
            page->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(r.id), BN_CLICKED));
            ASSERT_FALSE(boxes.Seen().empty());
            EXPECT_EQ(boxes.Seen().back().text, r.text) << r.id;
            EXPECT_EQ(boxes.Seen().back().owner, page.get());
        }
        EXPECT_TRUE(page->IsWindowVisible());

        boxes.Answer(IDNO);
        Click(*page, IDC_STOP);
        EXPECT_EQ(boxes.Seen().back().text, L"Are you sure to stop the running process?");
        EXPECT_EQ(boxes.Seen().back().style, static_cast<UINT>(MB_YESNO | MB_ICONINFORMATION));
        EXPECT_FALSE(WaitUntil([&] { return !page->Working(); }, 300)) << "No leaves the search running";
        EXPECT_EQ(app().m_bRunning, 1);

        boxes.Answer(IDYES);
        Click(*page, IDC_STOP);
        EXPECT_EQ(app().m_bRunning, 0);
        checked = true;
    });
    Search(dir.path());
    EXPECT_TRUE(held.Done());
    EXPECT_TRUE(checked);

    // The paths found before b.zip were added; after the notice the first path not yet listed ended the
    // run without being added.
    Paths expected = {dir / "b.zip"};
    for (const std::string& path : page->FoundFiles()) {
        if (path == dir / "b.zip")
            break;
        expected.push_back(path);
    }
    EXPECT_EQ(page->FoundFiles().size(), 3u);
    EXPECT_EQ(page->Rows(), expected);
    EXPECT_EQ(boxes.Seen().back().text,
              CString::FromUtf8(dir / "b.zip").Str() + L"already exist in the list.");
    EXPECT_EQ(boxes.Seen().size(), 8u + 2u + 1u);
    ExpectIdle(static_cast<int>(expected.size()));
}

// A confirmed Stop clears the busy flag while the worker may still be inside a notice: every command
// that would change the list or leave the page goes on refusing until the worker has ended.
TEST_F(FileListPageTest, RefusalsHoldUntilTheWorkerHasReallyEnded) {
    for (const char* name : {"a.zip", "b.zip"})
        WriteText(dir / name, "x");
    Open();
    Search(dir.path());
    ASSERT_EQ(page->List().GetItemCount(), 2);

    std::vector<std::wstring> refused;
    int busyFlag = -1;
    boxes.Answer(IDYES); // the Stop question asked inside the first notice
    BeforeBox inside(L"already exist in the list.", [&] {
        Click(*page, IDC_STOP);
        busyFlag = app().m_bRunning;
        page->List().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        const std::size_t before = boxes.Seen().size();
        for (const int id : {IDC_REMOVE_ALL, IDC_REMOVE_FILES, IDC_SEARCH_FILES, IDC_ADD_FILES, IDC_NEXT,
                             IDC_BACK, IDC_HOME, IDCANCEL, IDC_CAPTION_CLOSE})
            page->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED));
        for (std::size_t i = before; i < boxes.Seen().size(); ++i)
            refused.push_back(boxes.Seen()[i].text);
        EXPECT_EQ(page->List().GetItemCount(), 2);
        EXPECT_EQ(page->FoundFiles().size(), 2u) << "the worker's paths stay while it walks them";
    });
    Search(dir.path());
    EXPECT_TRUE(inside.Done());
    EXPECT_EQ(busyFlag, 0) << "the Stop was confirmed";
    EXPECT_EQ(refused, (std::vector<std::wstring>{kRemoveWhileBusy, kRemoveWhileBusy, kAddWhileBusy,
                                                  kAddWhileBusy, kWaitWhileBusy, kWaitWhileBusy,
                                                  kWaitWhileBusy, kWaitWhileBusy, kWaitWhileBusy}));
    EXPECT_TRUE(page->IsWindowVisible());
    EXPECT_EQ(page->SavePage(), nullptr);
    ExpectIdle(2);

    // Once the worker has ended, Remove All works again and takes the found paths too.
    Click(*page, IDC_REMOVE_ALL);
    EXPECT_TRUE(page->FoundFiles().empty());
    ExpectIdle(0);
    Click(*page, IDC_REMOVE_ALL);
    EXPECT_EQ(boxes.Seen().back().text, L"No file is present in the list to remove");
}

} // namespace
