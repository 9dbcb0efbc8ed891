/*
 * Provides the fixture and helpers for the save-page tests. A resource module serves the program's
 * own templates plus one host dialog, a copy of the multiple-files frame with a report list added.
 * SetUp installs that module, clears the app's run flag, list and source, and opens a chain of
 * three host pages. OpenForArchive and OpenForList fill the app's source fields and then open the
 * save page from the third host page. The remaining helpers build damaged archives of each kind,
 * each returned with its path, the files expected back intact and the names expected lost.
 */
#include "SaveFilesPageSupport.h"

#include "res/ProgramResources.h"
#include "support/RarWriter.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <filesystem>

using namespace gui_support;
using namespace testing_support;
namespace fs = std::filesystem;

namespace save_page_support {

// The host template keeps every field of the multiple-files frame except its id, and gets one
// extra report list view under kHostList.
HostResources::HostResources() {
    const platform::qt::DialogTemplate* frame = res::FindDialogTemplate(IDD_MULTIPLE_FILES);
    m_controls.assign(frame->controls.begin(), frame->controls.end());
    m_controls.push_back({platform::qt::ControlKind::ListView, kHostList, nullptr, 7, 50, 415, 180,
                          WS_VISIBLE | WS_BORDER | LVS_REPORT});
    m_host = *frame;
    m_host.id = kHostTemplate;
    m_host.controls = m_controls;
}

// Only kHostTemplate is answered here, and every other id goes to the program's resources.
const platform::qt::DialogTemplate* HostResources::FindDialog(UINT id) const {
    return id == kHostTemplate ? &m_host : res::FindDialogTemplate(id);
}

const platform::qt::MenuTemplate* HostResources::FindMenu(UINT id) const {
    return res::FindMenuTemplate(id);
}

QIcon HostResources::Icon(UINT id) const {
    return res::Icon(id);
}

QPixmap HostResources::Bitmap(UINT id, const QSize& size) const {
    return res::Bitmap(id, size);
}

BOOL HostPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    // One column, so each archive path that OpenForList inserts becomes the first column of its
    // own row.
    m_listFiles.InsertColumn(0, L"File Name", LVCFMT_LEFT, 600, 0);
    return TRUE;
}

HostPage* HostPage::OpenHost() {
    // The opened page is held in m_pNext, so the whole chain is owned by the first page and is
    // released with it.
    OpenNextPage(m_pNext, kHostTemplate);
    return m_pNext.get();
}

CTandrySaveFilesDlg* HostPage::OpenSavePage() {
    OpenNextPage(m_pSavePage, IDD_SAVE_FILES);
    return m_pSavePage.get();
}

void HostPage::DoDataExchange(CDataExchange* pDX) {
    CWizardPage::DoDataExchange(pDX);
    DDX_Control(pDX, kHostList, m_listFiles);
}

// Every file under a folder with its bytes.
std::map<std::string, Bytes> FolderContents(const std::string& folder) {
    std::map<std::string, Bytes> contents;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            contents[fs::relative(e.path(), folder).string()] = ReadBytes(e.path().string());
    return contents;
}

// The resource module must be switched before Create, which looks up kHostTemplate through it.
// m_listPage is the third host page: m_first, then two OpenHost calls.
void SaveFilesPageTest::SetUp() {
    m_previousResources = AfxGetResourceModule();
    AfxSetResourceModule(&m_resources);
    app().m_bRunning = 0;
    app().m_pFileList = nullptr;
    app().m_strSourceFile.Empty();
    m_first = std::make_unique<HostPage>(nullptr);
    ASSERT_TRUE(m_first->Create(kHostTemplate, nullptr));
    m_first->ShowWindow(SW_SHOW);
    m_listPage = m_first->OpenHost()->OpenHost();
    ASSERT_NE(m_listPage, nullptr);
}

// Resetting m_first destroys the whole page chain. Flushing the deferred deletes before counting
// visible windows makes closed widgets really go away, and the previous resource module is
// restored last.
void SaveFilesPageTest::TearDown() {
    m_first.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(VisibleWindows(), 0) << "no window is left open";
    app().m_pFileList = nullptr;
    AfxSetResourceModule(m_previousResources);
}

CTandrySaveFilesDlg& SaveFilesPageTest::OpenForArchive(int kind, const std::string& archive) {
    app().m_nArchiveType = kind;
    app().m_nSourceMode = SourceSingleArchive;
    app().m_strSourceFile = platform::FromNativePath(archive);
    return *m_listPage->OpenSavePage();
}

// Paths are inserted in order at index i, so the list's rows follow the archives vector. The app's
// file list points into m_listPage, which is why TearDown clears that pointer.
CTandrySaveFilesDlg& SaveFilesPageTest::OpenForList(int kind, const std::vector<std::string>& archives) {
    for (std::size_t i = 0; i < archives.size(); ++i)
        m_listPage->m_listFiles.InsertItem(static_cast<int>(i), platform::FromNativePath(archives[i]));
    app().m_pFileList = &m_listPage->m_listFiles;
    app().m_nArchiveType = kind;
    app().m_nSourceMode = SourceArchiveList;
    app().m_strSourceFile.Empty();
    return *m_listPage->OpenSavePage();
}

QLineEdit* SaveFilesPageTest::Edit(const CWnd& page) {
    return qobject_cast<QLineEdit*>(Control(page, IDC_DESTINATION));
}

QProgressBar* SaveFilesPageTest::Bar(const CWnd& page, int id) {
    return qobject_cast<QProgressBar*>(Control(page, id));
}

QString SaveFilesPageTest::Text(const CWnd& page, int id) {
    return qobject_cast<QLabel*>(Control(page, id))->text();
}

bool SaveFilesPageTest::Shown(const CWnd& page, int id) {
    return Control(page, id)->isVisible();
}

// The edit is cleared first, then the text arrives as key clicks, as if typed by a user.
void SaveFilesPageTest::Type(const CWnd& page, const std::string& text) {
    Edit(page)->clear();
    QTest::keyClicks(Edit(page), QString::fromStdString(text));
}

// Waits up to 60000 ms for the run flag to drop and Save to show again, then requires that at
// least one new box was raised.
void SaveFilesPageTest::SaveAndWait(const CWnd& page) {
    const std::size_t before = boxes.Seen().size();
    Click(page, IDC_SAVE);
    ASSERT_TRUE(WaitUntil([&] { return app().m_bRunning == 0 && Shown(page, IDC_SAVE); }, 60000));
    ASSERT_GT(boxes.Seen().size(), before);
}

std::wstring SaveFilesPageTest::LastBox() const {
    return boxes.Seen().empty() ? L"" : boxes.Seen().back().text;
}

Bytes TextBytes(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "line " + std::to_string(i) + " of a text that compresses well\n";
    return Bytes(text.begin(), text.end());
}

// Writes each file under work/tree and records it under "tree/" plus its name, then drops the
// names in lost from the intact map. The command runs in work and must leave its archive as
// "whole". Those bytes are damaged and written to path, and work is removed when the TempDir goes
// out of scope.
DamagedArchive ArchiveOfTree(const std::string& path, const std::map<std::string, Bytes>& files,
                             const std::string& command, const std::vector<std::string>& lost,
                             const std::function<void(Bytes&)>& damage) {
    TempDir work;
    DamagedArchive a{path, {}, lost};
    for (const auto& [name, bytes] : files) {
        fs::create_directories(fs::path(work / ("tree/" + name)).parent_path());
        WriteBytes(work / ("tree/" + name), bytes);
        a.intact["tree/" + name] = bytes;
    }
    for (const std::string& name : lost)
        a.intact.erase(name);
    EXPECT_EQ(RunIn(work.path(), command), 0);
    Bytes bytes = ReadBytes(work / "whole");
    damage(bytes);
    WriteBytes(path, bytes);
    return a;
}

// Uses the first occurrence of the pattern. If the pattern is absent, or garbage would run past
// the end, the assertion fails and nothing is copied.
void Overwrite(Bytes& bytes, const Bytes& pattern, std::size_t offset, const Bytes& garbage) {
    const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    ASSERT_LE(static_cast<std::size_t>(at - bytes.begin()) + offset + garbage.size(), bytes.size());
    std::copy(garbage.begin(), garbage.end(), at + static_cast<long>(offset));
}

DamagedArchive DamagedZip(const std::string& folder, const std::string& stem) {
    return ArchiveOfTree(
        folder + "/" + stem + ".zip",
        {{"a.txt", TextBytes(2000)}, {"b.bin", RandomBytes(60000, 1)}, {"c.txt", {'o', 'k'}}},
        FixedZip("whole.zip", "tree") + " && mv whole.zip whole", {}, [](Bytes& bytes) {
            // 3000 random bytes are put before the archive and its last 100 bytes are cut. No
            // names are listed lost, so all three files are expected back.
            Bytes damaged = RandomBytes(3000, 2);
            damaged.insert(damaged.end(), bytes.begin(), bytes.end() - 100);
            bytes = damaged;
        });
}

DamagedArchive DamagedRar(const std::string& folder, const std::string& stem) {
    DamagedArchive a{folder + "/" + stem + ".rar", {}, {"cut.bin"}};
    std::vector<RarFile> files(4);
    const std::pair<const char*, Bytes> contents[] = {{"first.txt", TextBytes(300)},
                                                      {"dir\\second.bin", RandomBytes(50000, 3)},
                                                      {"third.txt", {'x', 'y', 'z'}},
                                                      {"cut.bin", RandomBytes(4000, 4)}};
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].name = contents[i].first;
        files[i].data = contents[i].second;
    }
    a.intact = {
        {"first.txt", files[0].data}, {"dir/second.bin", files[1].data}, {"third.txt", files[2].data}};
    const RarArchive whole = BuildRarArchive(files);
    const auto at = [&](std::size_t offset) { return whole.bytes.begin() + static_cast<long>(offset); };
    // The result keeps everything before the second file's header, then 3000 garbage bytes, then
    // the data from that header to 1000 bytes into cut.bin's data. That truncates cut.bin, which
    // is why it is the one name lost. The intact keys carry no "tree/" prefix, and the stored
    // "dir\second.bin" is expected back as "dir/second.bin".
    Bytes damaged(whole.bytes.begin(), at(whole.places[1].headerOffset));
    const Bytes garbage = RandomBytes(3000, 5);
    damaged.insert(damaged.end(), garbage.begin(), garbage.end());
    damaged.insert(damaged.end(), at(whole.places[1].headerOffset), at(whole.places[3].dataOffset + 1000));
    WriteBytes(a.path, damaged);
    return a;
}

DamagedArchive DamagedTar(const std::string& folder, const std::string& stem) {
    return ArchiveOfTree(
        folder + "/" + stem + ".tar",
        {{"a.bin", RandomBytes(50000, 6)}, {"b.bin", RandomBytes(70000, 7)}, {"c.txt", TextBytes(500)}},
        FixedTar("-cf whole tree"), {"tree/b.bin"}, [](Bytes& bytes) {
            const std::string header = "tree/b.bin";
            // 512 random bytes are written from the first place "tree/b.bin" appears, which is
            // where that name sits in its header. This is why b.bin is listed lost.
            Overwrite(bytes, Bytes(header.begin(), header.end()), 0, RandomBytes(512, 8));
        });
}

DamagedArchive DamagedTarGz(const std::string& folder, const std::string& stem) {
    return ArchiveOfTree(
        folder + "/" + stem + ".tar.gz",
        {{"a.bin", RandomBytes(60000, 9)}, {"b.txt", TextBytes(800)}, {"z.bin", RandomBytes(40000, 10)}},
        FixedTarGz("whole", "tree"), {"tree/z.bin"}, [](Bytes& bytes) { bytes.resize(bytes.size() - 2000); });
}

DamagedArchive DamagedSevenZ(const std::string& folder, const std::string& stem) {
    const Bytes f2 = RandomBytes(20002, 13);
    DamagedArchive a =
        ArchiveOfTree(folder + "/" + stem + ".7z",
                      {{"f0.bin", RandomBytes(20000, 11)},
                       {"deep/f1.bin", RandomBytes(20001, 12)},
                       {"f2.bin", f2},
                       {"f3.txt", TextBytes(100)}},
                      FixedSevenZip("whole.7z", "tree", "-m0=Copy -ms=off") + " && mv whole.7z whole", {},
                      [&](Bytes& bytes) {
                          Overwrite(bytes, Bytes(f2.begin(), f2.begin() + 64), 100,
                                    {static_cast<unsigned char>(f2[100] ^ 0xFF)});
                      });
    a.intact.erase("tree/f2.bin");
    return a;
}

} // namespace save_page_support
