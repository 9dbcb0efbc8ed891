// What the tests of the file list page share: the page over its two owners, as the source page opens
// it, with what a test looks at; "Search files" and "Add files" answered in their dialogs; the page's
// idle state; and a hook that runs before a box the worker asks for.
#pragma once

#include "app/VantrelApp.h"
#include "support/GuiSupport.h"
#include "support/TestSupport.h"
#include "wizard/MultipleFilesDlg.h"
#include "wizard/SaveFilesDlg.h"

#include <QProgressBar>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace file_list_page_support {

using Paths = std::vector<std::string>;

extern const std::wstring kAddWhileBusy;
extern const std::wstring kRemoveWhileBusy;
extern const std::wstring kWaitWhileBusy;

// The pages before the file list page: the first page and a stand-in for the source page.
class HostPage : public CWizardPage {
public:
    HostPage(UINT templateId, CWnd* parent) : CWizardPage(templateId, parent) {
        EXPECT_TRUE(Create(templateId, parent));
    }
};

// The page with what a test looks at.
class ListPage : public CTandryMultipleFilesDlg {
public:
    explicit ListPage(CWnd* parent) : CTandryMultipleFilesDlg(parent) {
        EXPECT_TRUE(Create(IDD_MULTIPLE_FILES, parent));
    }
    bool Working() const { return m_worker.IsRunning(); }
    Paths FoundFiles() const;
    int FoundCount() const { return m_nFoundFiles; }
    int Kind() const { return m_nArchiveType; }
    CTandrySaveFilesDlg* SavePage() const { return m_pSavePage.get(); }
    CListCtrl& List() { return m_listFiles; }
    Paths Rows();
};

Paths Sorted(Paths paths);

// Runs the action when the first box whose text ends with the suffix is asked for, before the box is
// answered; the action runs on the user-interface thread while the asking worker waits.
class BeforeBox {
public:
    BeforeBox(std::wstring suffix, std::function<void()> action);
    ~BeforeBox();
    bool Done() const { return m_done; }

private:
    std::wstring m_suffix;
    std::function<void()> m_action;
    platform::MessageBoxPresenter m_previous;
    std::atomic<bool> m_done{false};
};

class FileListPageTest : public ::testing::Test {
protected:
    void TearDown() override;
    static CVantrelApp& app() { return *VantrelApp(); }

    // The page over its two owners, as the source page opens it.
    void Open(int kind = ArchiveZip);

    bool Shown(int id) const;
    std::wstring CountText() const;
    QProgressBar* Bar() const;

    bool WaitForTheWorker(int milliseconds = 10000);

    // "Search files" on a folder, answered in the folder browser; waits for the run to end.
    void Search(const std::string& folder, bool wait = true);
    // "Add files" choosing names of a folder in the file dialog; waits for the run.
    void Add(const std::string& folder, const std::vector<std::string>& names);

    // Between runs: Next shown, the process controls hidden, the count shown exactly with rows.
    void ExpectIdle(int rows);

    std::vector<std::wstring> Texts() const;

    gui_support::BoxAnswers boxes;
    const gui_support::Watchdog watchdog{30000};
    testing_support::TempDir dir;
    std::unique_ptr<HostPage> first;
    std::unique_ptr<HostPage> source;
    std::unique_ptr<ListPage> page;
};

} // namespace file_list_page_support
