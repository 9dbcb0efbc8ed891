// What the tests of the save page share: the program's resources with one more page, a chain of
// stand-in pages in front of the save page whose last one holds the list of archives, the save page
// opened for one archive or for a list, its controls, and damaged archives of every kind with what
// a repair must keep of them.
#pragma once

#include "app/VantrelApp.h"
#include "support/GuiSupport.h"
#include "support/TestSupport.h"
#include "wizard/SaveFilesDlg.h"

#include "platform/qt/Resources.h"

#include <QLineEdit>
#include <QProgressBar>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace save_page_support {

using testing_support::Bytes;

constexpr UINT kHostTemplate = 9001;
constexpr int kHostList = 1015;

// The program's resources, with one more page: a frame with a list of archive paths, standing for the
// page that leads to the save page.
class HostResources : public platform::qt::ResourceModule {
public:
    HostResources();
    const platform::qt::DialogTemplate* FindDialog(UINT id) const override;
    const platform::qt::MenuTemplate* FindMenu(UINT id) const override;
    QIcon Icon(UINT id) const override;
    QPixmap Bitmap(UINT id, const QSize& size) const override;

private:
    std::vector<platform::qt::ControlTemplate> m_controls;
    platform::qt::DialogTemplate m_host{};
};

// A page of the chain before the save page; the last one holds the list of archives.
class HostPage : public CWizardPage {
public:
    explicit HostPage(CWnd* parent) : CWizardPage(kHostTemplate, parent) {}
    BOOL OnInitDialog() override;
    HostPage* OpenHost();
    CTandrySaveFilesDlg* OpenSavePage();
    CListCtrl m_listFiles;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    std::unique_ptr<HostPage> m_pNext;
    std::unique_ptr<CTandrySaveFilesDlg> m_pSavePage;
};

// Every file under a folder with its bytes.
std::map<std::string, Bytes> FolderContents(const std::string& folder);

class SaveFilesPageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static CVantrelApp& app() { return *VantrelApp(); }

    // The save page for one archive, as the scan page opens it.
    CTandrySaveFilesDlg& OpenForArchive(int kind, const std::string& archive);
    // The save page for a list, as the file list page opens it.
    CTandrySaveFilesDlg& OpenForList(int kind, const std::vector<std::string>& archives);

    static QLineEdit* Edit(const CWnd& page);
    static QProgressBar* Bar(const CWnd& page, int id);
    static QString Text(const CWnd& page, int id);
    static bool Shown(const CWnd& page, int id);

    static void Type(const CWnd& page, const std::string& text);
    // Presses Save and waits until the page is idle again (the summary box has then been answered).
    void SaveAndWait(const CWnd& page);
    std::wstring LastBox() const;

    gui_support::BoxAnswers boxes;
    testing_support::TempDir dir;
    const platform::qt::ResourceModule* m_previousResources = nullptr;
    HostResources m_resources;
    std::unique_ptr<HostPage> m_first;
    HostPage* m_listPage = nullptr;
};

// A damaged archive, with the entries that were whole in it (their names in the repaired archive and
// their bytes) and the entries the damage took.
struct DamagedArchive {
    std::string path;
    std::map<std::string, Bytes> intact;
    std::vector<std::string> lost;
};

Bytes TextBytes(int lines);
// Archives tree/ holding the files (names below tree/) with the command, which writes "whole" in a
// scratch folder, damages its bytes and writes them to path. The lost entries are not expected back.
DamagedArchive ArchiveOfTree(const std::string& path, const std::map<std::string, Bytes>& files,
                             const std::string& command, const std::vector<std::string>& lost,
                             const std::function<void(Bytes&)>& damage);
// Overwrites the bytes from the first place the pattern stands.
void Overwrite(Bytes& bytes, const Bytes& pattern, std::size_t offset, const Bytes& garbage);

// ZIP: garbage before the first entry, the central directory cut off.
DamagedArchive DamagedZip(const std::string& folder, const std::string& stem);
// RAR: garbage between the first and the second file, the last file cut off by the end.
DamagedArchive DamagedRar(const std::string& folder, const std::string& stem);
// TAR: one header overwritten with garbage; that entry is lost, the others survive.
DamagedArchive DamagedTar(const std::string& folder, const std::string& stem);
// TAR.GZ: the end of the compressed stream is lost, and with it the last file's end.
DamagedArchive DamagedTarGz(const std::string& folder, const std::string& stem);
// 7z: one stored file's data damaged; it is saved as the scan decoded it, the others whole.
DamagedArchive DamagedSevenZ(const std::string& folder, const std::string& stem);

} // namespace save_page_support
