// What the tests of the source selection page and the scan and preview page share: message boxes that
// the scan worker asks for, answered on the user-interface thread as the program shows them; the rows
// of a page's list; what ostrevin-scan lists of an archive; small archives of every kind.
#pragma once

#include "app/VantrelApp.h"
#include "platform/qt/FileChooser.h"
#include "support/GuiSupport.h"
#include "support/TestSupport.h"
#include "wizard/FilePreviewDlg.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace scan_page_support {

// BoxAnswers, with every box answered and remembered on the user-interface thread, whichever thread
// asks; a box asked for by a worker keeps that worker waiting meanwhile, as the program's boxes do.
// On request, the worker's next "Recovery process aborted." box also waits until Release.
class Boxes {
public:
    Boxes();
    ~Boxes();
    Boxes(const Boxes&) = delete;
    Boxes& operator=(const Boxes&) = delete;

    void Answer(int answer) { m_answers.Answer(answer); }
    const std::vector<gui_support::SeenBox>& Seen() const { return m_answers.Seen(); }
    // The texts of the boxes seen, in order.
    std::vector<std::wstring> Texts() const;

    void HoldWorkerAtAbort();
    bool WorkerHeld() const { return m_held; }
    void Release();

private:
    int Present(const platform::MessageBoxRequest& request);

    gui_support::BoxAnswers m_answers; // made before, and gone after, the presenter that leads to it
    platform::MessageBoxPresenter m_inner;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_hold = false;
    std::atomic<bool> m_held{false};
};

inline CVantrelApp& App() {
    return *VantrelApp();
}

// The tests of both pages: a fresh shared state, a folder of the test's own, the boxes answered; no
// window is left open at the end, and no working folder.
class ScanPagesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    testing_support::TempDir dir;
    Boxes boxes;
};

// The kind's name as ostrevin-scan takes it.
std::string KindName(int kind);

// One row of a list: its texts column by column, as UTF-8.
using Row = std::vector<std::string>;

// The rows of the page's entry list.
std::vector<Row> Rows(const CWnd& page);
// The column headings of the page's entry list.
std::vector<std::string> Headings(const CWnd& page);
// The rows ostrevin-scan's entries make in a page of that kind.
std::vector<Row> ToolRows(int kind, const std::string& archive);

// A scan and preview page made as the source page makes it: kind and archive stored first.
std::unique_ptr<CTandryFilePreviewDlg> OpenPage(int kind, const std::string& archive);
// Handles events until the page's scan worker has ended; false when it runs on for the time given.
bool WaitForScan(const CTandryFilePreviewDlg& page, int milliseconds = 20000);

// A small archive of the kind in folder, made by the real archivers (RAR by the tests' writer) with the
// same bytes on every run: a text that compresses, random data in a subfolder, an empty file and a name
// beyond ASCII.
std::string MakeArchive(int kind, const std::string& folder);

// Chooses the file in an open file dialog, as a person types its name there, and accepts.
void ChooseFile(platform::qt::FileChooser* dialog, const std::string& path);

bool IsShown(const CWnd& dialog, int id);

} // namespace scan_page_support
