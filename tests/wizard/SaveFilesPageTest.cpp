// The save page: what it shows, the destination choice, its refusals while a save runs, and the save
// itself through the page: damaged archives of each kind written as repaired archives that the real
// tools accept, names never overwritten, Stop in the middle of a list, and the sources untouched.
#include "app/VantrelApp.h"
#include "res/ProgramResources.h"
#include "support/GuiSupport.h"
#include "support/RarWriter.h"
#include "support/SevenZFixtures.h"
#include "support/TestSupport.h"
#include "wizard/SaveFilesDlg.h"

#include "platform/qt/QtBridge.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

using namespace gui_support;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr UINT kHostTemplate = 9001;
constexpr int kHostList = 1015;

// The program's resources, with one more page: a frame with a list of archive paths, standing for the
// page that leads to the save page.
class HostResources : public platform::qt::ResourceModule {
public:
    HostResources() {
        const platform::qt::DialogTemplate* frame = res::FindDialogTemplate(IDD_MULTIPLE_FILES);
        m_controls.assign(frame->controls.begin(), frame->controls.end());
        m_controls.push_back({platform::qt::ControlKind::ListView, kHostList, nullptr, 7, 50, 415, 180,
                              WS_VISIBLE | WS_BORDER | LVS_REPORT});
        m_host = *frame;
        m_host.id = kHostTemplate;
        m_host.controls = m_controls;
    }
    const platform::qt::DialogTemplate* FindDialog(UINT id) const override {
        return id == kHostTemplate ? &m_host : res::FindDialogTemplate(id);
    }
    const platform::qt::MenuTemplate* FindMenu(UINT id) const override { return res::FindMenuTemplate(id); }
    QIcon Icon(UINT id) const override { return res::Icon(id); }
    QPixmap Bitmap(UINT id, const QSize& size) const override { return res::Bitmap(id, size); }

private:
    std::vector<platform::qt::ControlTemplate> m_controls;
    platform::qt::DialogTemplate m_host{};
};

// A page of the chain before the save page; the last one holds the list of archives.
class HostPage : public CWizardPage {
public:
    explicit HostPage(CWnd* parent) : CWizardPage(kHostTemplate, parent) {}
    BOOL OnInitDialog() override {
        CWizardPage::OnInitDialog();
        m_listFiles.InsertColumn(0, L"File Name", LVCFMT_LEFT, 600, 0);
        return TRUE;
    }
    HostPage* OpenHost() {
        OpenNextPage(m_pNext, kHostTemplate);
        return m_pNext.get();
    }
    CTandrySaveFilesDlg* OpenSavePage() {
        OpenNextPage(m_pSavePage, IDD_SAVE_FILES);
        return m_pSavePage.get();
    }
    CListCtrl m_listFiles;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CWizardPage::DoDataExchange(pDX);
        DDX_Control(pDX, kHostList, m_listFiles);
    }

private:
    std::unique_ptr<HostPage> m_pNext;
    std::unique_ptr<CTandrySaveFilesDlg> m_pSavePage;
};

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every file under a folder with its bytes.
std::map<std::string, Bytes> FolderContents(const std::string& folder) {
    std::map<std::string, Bytes> contents;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            contents[fs::relative(e.path(), folder).string()] = ReadBytes(e.path().string());
    return contents;
}

class SaveFilesPageTest : public ::testing::Test {
protected:
    void SetUp() override {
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
    void TearDown() override {
        m_first.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(VisibleWindows(), 0) << "no window is left open";
        app().m_pFileList = nullptr;
        AfxSetResourceModule(m_previousResources);
    }
    static CVantrelApp& app() { return *VantrelApp(); }

    // The save page for one archive, as the scan page opens it.
    CTandrySaveFilesDlg& OpenForArchive(int kind, const std::string& archive) {
        app().m_nArchiveType = kind;
        app().m_nSourceMode = SourceSingleArchive;
        app().m_strSourceFile = CString::FromUtf8(archive);
        return *m_listPage->OpenSavePage();
    }
    // The save page for a list, as the file list page opens it.
    CTandrySaveFilesDlg& OpenForList(int kind, const std::vector<std::string>& archives) {
        for (std::size_t i = 0; i < archives.size(); ++i)
            m_listPage->m_listFiles.InsertItem(static_cast<int>(i), CString::FromUtf8(archives[i]));
        app().m_pFileList = &m_listPage->m_listFiles;
        app().m_nArchiveType = kind;
        app().m_nSourceMode = SourceArchiveList;
        app().m_strSourceFile.Empty();
        return *m_listPage->OpenSavePage();
    }

    static QLineEdit* Edit(const CWnd& page) {
        return qobject_cast<QLineEdit*>(Control(page, IDC_DESTINATION));
    }
    static QProgressBar* Bar(const CWnd& page, int id) {
        return qobject_cast<QProgressBar*>(Control(page, id));
    }
    static QString Text(const CWnd& page, int id) { return qobject_cast<QLabel*>(Control(page, id))->text(); }
    static bool Shown(const CWnd& page, int id) { return Control(page, id)->isVisible(); }

    static void Type(const CWnd& page, const std::string& text) {
        Edit(page)->clear();
        QTest::keyClicks(Edit(page), QString::fromStdString(text));
    }
    // Presses Save and waits until the page is idle again (the summary box has then been answered).
    void SaveAndWait(const CWnd& page) {
        const std::size_t before = boxes.Seen().size();
        Click(page, IDC_SAVE);
        ASSERT_TRUE(WaitUntil([&] { return app().m_bRunning == 0 && Shown(page, IDC_SAVE); }, 60000));
        ASSERT_GT(boxes.Seen().size(), before);
    }
    std::wstring LastBox() const { return boxes.Seen().empty() ? L"" : boxes.Seen().back().text; }

    BoxAnswers boxes;
    TempDir dir;
    const platform::qt::ResourceModule* m_previousResources = nullptr;
    HostResources m_resources;
    std::unique_ptr<HostPage> m_first;
    HostPage* m_listPage = nullptr;
};

// ---- the page -----------------------------------------------------------------------------------

TEST_F(SaveFilesPageTest, AFreshPageOffersTheDestinationAndHidesTheProgress) {
    const std::string work = platform::NativePath(app().CreateTempFolder());
    WriteText(work + "left.tar", "from the scan");
    CTandrySaveFilesDlg& page = OpenForArchive(ArchiveZip, dir / "a.zip");
    QWidget* window = WidgetOf(page);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(m_listPage->IsWindowVisible());
    EXPECT_EQ(window->windowTitle(), "Ostrevin v1.0");
    EXPECT_FALSE(fs::exists(work)) << "the working folder of the scan is gone";

    EXPECT_TRUE(Edit(page)->text().isEmpty());
    EXPECT_TRUE(Edit(page)->isEnabled());
    EXPECT_FALSE(Button(page, IDC_ORIGINAL_FOLDER)->isChecked());
    EXPECT_EQ(Button(page, IDC_ORIGINAL_FOLDER)->text(), "Save output files in original files folder");
    for (const int id :
         {IDC_SAVE_STOP, IDC_SAVE_WAIT, IDC_SAVE_PROGRESS_ARCHIVE, IDC_SAVE_PROGRESS_ALL, IDC_SAVE_STATUS})
        EXPECT_FALSE(Shown(page, id)) << id;
    const struct {
        int id;
        const char* text;
        const char* tooltip;
        bool image;
    } buttons[] = {
        {IDC_SAVE, "Save", "Click Save button to save repaired file.", true},
        {IDC_SAVE_STOP, "Stop", "Click Stop button to stop the running process.", true},
        {IDC_BROWSE_DESTINATION, "....", "Browse folder to save output file.", false},
        {IDC_ORIGINAL_FOLDER_INFO, "",
         "Select this option to save repaired file in its original file folder.", true},
        {IDC_HOME, "Home", "Click home button to get on the home page of the software", true},
        {IDC_BACK, "Back", "Click back button to get on the previous page", true},
        {IDC_HELP, "Help", "Help for Ostrevin", true},
        {IDCANCEL, "Close", "Close the application", true},
    };
    for (const auto& b : buttons) {
        QAbstractButton* button = Button(page, b.id);
        ASSERT_NE(button, nullptr) << b.id;
        EXPECT_TRUE(button->isEnabled()) << b.id;
        EXPECT_EQ(button->text(), b.text);
        EXPECT_EQ(button->toolTip(), b.tooltip);
        EXPECT_EQ(!button->icon().isNull(), b.image) << b.id;
    }
    EXPECT_EQ(Control(page, IDC_NEXT), Button(page, IDC_ORIGINAL_FOLDER_INFO)) << "no Next on the last page";
    EXPECT_EQ(Button(page, IDC_SAVE)->geometry(), Button(page, IDC_SAVE_STOP)->geometry());

    Type(page, dir.path());
    QDir().mkpath(OSTREVIN_ARTIFACTS);
    EXPECT_TRUE(window->grab().save(QStringLiteral(OSTREVIN_ARTIFACTS "/save-page.png")));
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(SaveFilesPageTest, TheCheckBoxDisablesTheFolderChoiceAndKeepsItsText) {
    CTandrySaveFilesDlg& page = OpenForArchive(ArchiveZip, dir / "a.zip");
    Type(page, "/somewhere/else");
    for (int round = 0; round < 2; ++round) {
        Click(page, IDC_ORIGINAL_FOLDER);
        EXPECT_TRUE(Button(page, IDC_ORIGINAL_FOLDER)->isChecked());
        EXPECT_FALSE(Edit(page)->isEnabled());
        EXPECT_FALSE(Button(page, IDC_BROWSE_DESTINATION)->isEnabled());
        Click(page, IDC_ORIGINAL_FOLDER);
        EXPECT_TRUE(Edit(page)->isEnabled());
        EXPECT_TRUE(Button(page, IDC_BROWSE_DESTINATION)->isEnabled());
        EXPECT_EQ(Edit(page)->text(), "/somewhere/else");
    }
    Click(page, IDC_ORIGINAL_FOLDER_INFO); // only says its tooltip again
    EXPECT_EQ(Button(page, IDC_ORIGINAL_FOLDER_INFO)->toolTip(),
              "Select this option to save repaired file in its original file folder.");
    EXPECT_TRUE(boxes.Seen().empty());
}

// The browser's choice: accepted as typed into its name field, or cancelled.
void AnswerBrowser(const std::string& folder, const std::string& choice) {
    WhenModalShows<QFileDialog>([=](QFileDialog* browser) {
        EXPECT_EQ(browser->windowTitle(), "Select location to select file(s).");
        if (choice.empty()) {
            browser->reject();
            return;
        }
        browser->setDirectory(QString::fromStdString(folder));
        auto* name = browser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(choice));
        static_cast<QDialog*>(browser)->done(QDialog::Accepted); // no check of the choice
    });
}

TEST_F(SaveFilesPageTest, TheBrowserTrimsItsChoiceAndTakesOnlyFolders) {
    CTandrySaveFilesDlg& page = OpenForArchive(ArchiveZip, dir / "a.zip");
    ASSERT_EQ(RunIn(dir.path(), "mkdir plain spaced 'spaced ' 'lonely ' && touch file"), 0);
    // A folder whose path does not fit the browser's 520 characters gives no path.
    std::string deep = dir / "deep";
    while (deep.size() < 600)
        deep += "/" + std::string(50, 'd');
    fs::create_directories(deep);

    const struct {
        const char* name;
        std::string choice;
        std::string edit; // afterwards
    } cases[] = {
        {"a folder", "plain", dir / "plain"},
        {"cancelled", "", dir / "plain"},
        {"a file", "file", dir / "plain"},
        {"trailing space trimmed", "spaced ", dir / "spaced"},
        {"too long a path", deep, dir / "spaced"},
        {"the trimmed name is not a folder", "lonely ", dir / "spaced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerBrowser(dir.path(), c.choice);
        Click(page, IDC_BROWSE_DESTINATION);
        EXPECT_EQ(Edit(page)->text().toStdString(), c.edit);
    }
    EXPECT_TRUE(boxes.Seen().empty());
}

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

TEST_F(SaveFilesPageTest, ProgressAboveZeroMovesTheArchiveBar) {
    CTandrySaveFilesDlg& page = OpenForArchive(ArchiveZip, dir / "a.zip");
    QProgressBar* bar = Bar(page, IDC_SAVE_PROGRESS_ARCHIVE);
    const std::pair<int, int> sentAndShown[] = {{40, 40}, {0, 40}, {-5, 40}, {75, 75}, {-1, 75}};
    for (const auto& [sent, shown] : sentAndShown) {
        EXPECT_EQ(page.SendMessage(WM_SCAN_PROGRESS, static_cast<WPARAM>(sent)), 1);
        EXPECT_EQ(bar->value(), shown) << sent;
    }
    EXPECT_FALSE(bar->isVisible()) << "the bars stay hidden until a save shows them";
}

TEST_F(SaveFilesPageTest, BackShowsTheListPageAndHomeTheFirstPage) {
    CTandrySaveFilesDlg* page = &OpenForArchive(ArchiveZip, dir / "a.zip");
    const HWND window = page->m_hWnd;
    Click(*page, IDC_BACK);
    EXPECT_TRUE(m_listPage->IsWindowVisible());
    EXPECT_FALSE(IsWindow(window));

    page = m_listPage->OpenSavePage();
    Click(*page, IDC_HOME);
    EXPECT_TRUE(m_first->IsWindowVisible());
    EXPECT_FALSE(page->IsWindowVisible());
    EXPECT_TRUE(IsWindow(page->m_hWnd)) << "Home only hides the page";
    EXPECT_FALSE(m_listPage->IsWindowVisible());
    EXPECT_TRUE(boxes.Seen().empty());
}

// ---- the save ------------------------------------------------------------------------------------

TEST_F(SaveFilesPageTest, ADestinationThatCannotTakeTheFilesIsRefusedBeforeAnyWork) {
    ASSERT_EQ(RunIn(dir.path(), "mkdir src && touch not-a-folder"), 0);
    ASSERT_EQ(RunIn(dir / "src", "echo hello > f.txt && zip -q a.zip f.txt"), 0);
    const Bytes source = ReadBytes(dir / "src/a.zip");
    CTandrySaveFilesDlg& page = OpenForArchive(ArchiveZip, dir / "src/a.zip");

    struct Case {
        std::string typed;
        std::wstring refusal;
    };
    std::vector<Case> cases = {
        {"", L"Please choose the folder to save the repaired files in."},
        {"   ", L"Please choose the folder to save the repaired files in."},
        {dir / "missing", L"The repaired files cannot be saved in \"" +
                              CString::FromUtf8(dir / "missing").Str() + L"\": the folder does not exist."},
        {dir / "not-a-folder", L"The repaired files cannot be saved in \"" +
                                   CString::FromUtf8(dir / "not-a-folder").Str() +
                                   L"\": it is not a folder."},
    };
    // The working folder is emptied after each archive: nothing saved may go there.
    const std::string work = platform::NativePath(app().CreateTempFolder());
    app().RemoveTempFolder();
    for (const std::string& typed : {work, work + "/.", dir / "to-work"}) {
        cases.push_back({typed, L"The repaired files cannot be saved in \"" + CString::FromUtf8(typed).Str() +
                                    L"\": it is the program's working folder."});
    }
    ASSERT_EQ(::symlink(work.c_str(), (dir / "to-work").c_str()), 0);
    if (::geteuid() != 0) {
        ASSERT_EQ(RunIn(dir.path(), "mkdir ro && chmod 555 ro"), 0);
        cases.push_back({dir / "ro", L"The repaired files cannot be saved in \"" +
                                         CString::FromUtf8(dir / "ro").Str() +
                                         L"\": the folder cannot be written."});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(page, c.typed);
        const std::size_t before = boxes.Seen().size();
        Click(page, IDC_SAVE);
        ASSERT_EQ(boxes.Seen().size(), before + 1);
        EXPECT_EQ(LastBox(), c.refusal);
        EXPECT_EQ(app().m_bRunning, 0);
        EXPECT_TRUE(Shown(page, IDC_SAVE));
        EXPECT_FALSE(Shown(page, IDC_SAVE_STOP));
    }
    EXPECT_FALSE(fs::exists(work)) << "the working folder made for the save is gone again";
    std::vector<std::string> expected = {"not-a-folder", "src", "to-work"};
    if (::geteuid() != 0)
        expected.insert(expected.begin() + 1, "ro");
    EXPECT_EQ(FolderNames(dir.path()), expected) << "nothing was created";
    EXPECT_EQ(FolderNames(dir / "src"), (std::vector<std::string>{"a.zip", "f.txt"}));
    EXPECT_EQ(ReadBytes(dir / "src/a.zip"), source);
}

// A damaged archive, with the entries that were whole in it (their names in the repaired archive and
// their bytes) and the entries the damage took.
struct DamagedArchive {
    std::string path;
    std::map<std::string, Bytes> intact;
    std::vector<std::string> lost;
};

Bytes TextBytes(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "line " + std::to_string(i) + " of a text that compresses well\n";
    return Bytes(text.begin(), text.end());
}

// Archives tree/ holding the files (names below tree/) with the command, which writes "whole" in a
// scratch folder, damages its bytes and writes them to path. The lost entries are not expected back.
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

// Overwrites the bytes from the first place the pattern stands.
void Overwrite(Bytes& bytes, const Bytes& pattern, std::size_t offset, const Bytes& garbage) {
    const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    ASSERT_LE(static_cast<std::size_t>(at - bytes.begin()) + offset + garbage.size(), bytes.size());
    std::copy(garbage.begin(), garbage.end(), at + static_cast<long>(offset));
}

// ZIP: garbage before the first entry, the central directory cut off.
DamagedArchive DamagedZip(const std::string& folder, const std::string& stem) {
    return ArchiveOfTree(
        folder + "/" + stem + ".zip",
        {{"a.txt", TextBytes(2000)}, {"b.bin", RandomBytes(60000, 1)}, {"c.txt", {'o', 'k'}}},
        "zip -q -r -X whole.zip tree && mv whole.zip whole", {}, [](Bytes& bytes) {
            Bytes damaged = RandomBytes(3000, 2);
            damaged.insert(damaged.end(), bytes.begin(), bytes.end() - 100);
            bytes = damaged;
        });
}

// RAR: garbage between the first and the second file, the last file cut off by the end.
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
    Bytes damaged(whole.bytes.begin(), at(whole.places[1].headerOffset));
    const Bytes garbage = RandomBytes(3000, 5);
    damaged.insert(damaged.end(), garbage.begin(), garbage.end());
    damaged.insert(damaged.end(), at(whole.places[1].headerOffset), at(whole.places[3].dataOffset + 1000));
    WriteBytes(a.path, damaged);
    return a;
}

// TAR: one header overwritten with garbage; that entry is lost, the others survive.
DamagedArchive DamagedTar(const std::string& folder, const std::string& stem) {
    return ArchiveOfTree(
        folder + "/" + stem + ".tar",
        {{"a.bin", RandomBytes(50000, 6)}, {"b.bin", RandomBytes(70000, 7)}, {"c.txt", TextBytes(500)}},
        "tar --format=gnu --sort=name -cf whole tree", {"tree/b.bin"}, [](Bytes& bytes) {
            const std::string header = "tree/b.bin";
            Overwrite(bytes, Bytes(header.begin(), header.end()), 0, RandomBytes(512, 8));
        });
}

// TAR.GZ: the end of the compressed stream is lost, and with it the last file's end.
DamagedArchive DamagedTarGz(const std::string& folder, const std::string& stem) {
    return ArchiveOfTree(
        folder + "/" + stem + ".tar.gz",
        {{"a.bin", RandomBytes(60000, 9)}, {"b.txt", TextBytes(800)}, {"z.bin", RandomBytes(40000, 10)}},
        "tar --sort=name -czf whole tree", {"tree/z.bin"},
        [](Bytes& bytes) { bytes.resize(bytes.size() - 2000); });
}

// 7z: one stored file's data damaged; it is saved as the scan decoded it, the others whole.
DamagedArchive DamagedSevenZ(const std::string& folder, const std::string& stem) {
    const Bytes f2 = RandomBytes(20002, 13);
    DamagedArchive a = ArchiveOfTree(
        folder + "/" + stem + ".7z",
        {{"f0.bin", RandomBytes(20000, 11)},
         {"deep/f1.bin", RandomBytes(20001, 12)},
         {"f2.bin", f2},
         {"f3.txt", TextBytes(100)}},
        "7z a -bd -m0=Copy -ms=off whole.7z tree > /dev/null && mv whole.7z whole", {}, [&](Bytes& bytes) {
            Overwrite(bytes, Bytes(f2.begin(), f2.begin() + 64), 100,
                      {static_cast<unsigned char>(f2[100] ^ 0xFF)});
        });
    a.intact.erase("tree/f2.bin");
    return a;
}

struct KindCase {
    const char* name;
    int kind;
    const char* extension; // of the repaired archive
    DamagedArchive (*make)(const std::string& folder, const std::string& stem);
    // Shell commands on the repaired archive, named OUT: the real tools' test, an extraction into the
    // current folder, and the number of entries.
    const char* test;
    const char* extract;
    const char* count;
};

std::string On(const char* command, const std::string& archive) {
    std::string text = command;
    for (std::size_t at; (at = text.find("OUT")) != std::string::npos;)
        text.replace(at, 3, Quote(archive));
    return text;
}

const KindCase kKinds[] = {
    {"Zip", ArchiveZip, ".zip", DamagedZip, "unzip -tq OUT && 7z t OUT", "unzip -q OUT",
     "unzip -Z1 OUT | wc -l"},
    // 7z lists the archive itself first; the 7z scan reports the files, and the folders come with them.
    {"Rar", ArchiveRar, ".rar", DamagedRar, "7z t OUT", "7z x -bd OUT",
     "7z l -slt OUT | awk '/^Path = /{n++} END{print n-1}'"},
    {"Tar", ArchiveTar, ".tar", DamagedTar, "tar -tvf OUT", "tar -xf OUT", "tar -tf OUT | wc -l"},
    {"TarGz", ArchiveTarGz, ".tar.gz", DamagedTarGz, "gzip -t OUT && tar -tvzf OUT", "tar -xzf OUT",
     "tar -tzf OUT | wc -l"},
    {"SevenZ", ArchiveSevenZip, ".7z", DamagedSevenZ, "7z t OUT", "7z x -bd OUT",
     "7z l -slt OUT | awk '/^Path = /{n++} /^Attributes = D/{d++} END{print n-1-d}'"},
};

class SaveEachKind : public SaveFilesPageTest, public ::testing::WithParamInterface<KindCase> {
protected:
    // The repaired archive passes the real tool's test, holds every intact entry byte for byte and none
    // of the lost ones; returns its number of entries.
    int CheckRepaired(const KindCase& c, const DamagedArchive& damaged, const std::string& repaired) {
        EXPECT_EQ(RunIn(dir.path(), "(" + On(c.test, repaired) + ") > /dev/null"), 0) << repaired;
        TempDir out;
        EXPECT_EQ(RunIn(out.path(), On(c.extract, repaired) + " > /dev/null"), 0);
        for (const auto& [name, bytes] : damaged.intact)
            EXPECT_EQ(ReadBytes(out / name), bytes) << name;
        for (const std::string& name : damaged.lost)
            EXPECT_FALSE(fs::exists(out / name)) << name;
        const int entries = std::stoi(Capture(On(c.count, repaired)));
        EXPECT_GE(entries, static_cast<int>(damaged.intact.size()));
        return entries;
    }
};

TEST_P(SaveEachKind, OneArchiveAndAListAreSavedAsArchivesTheToolsAccept) {
    const KindCase c = GetParam();
    const std::string stem = "damaged";
    ASSERT_EQ(RunIn(dir.path(), "mkdir src other dest"), 0);
    const DamagedArchive damaged = c.make(dir / "src", stem);
    const std::string sourceName = fs::path(damaged.path).filename().string();
    const Bytes source = ReadBytes(damaged.path);

    // One archive, into the folder typed in.
    CTandrySaveFilesDlg& page = OpenForArchive(c.kind, damaged.path);
    Type(page, dir / "dest");
    SaveAndWait(page);
    const std::string repaired = dir / ("dest/" + stem + "_repaired" + c.extension);
    EXPECT_EQ(FolderNames(dir / "dest"), std::vector<std::string>{fs::path(repaired).filename().string()});
    const int entries = CheckRepaired(c, damaged, repaired);
    EXPECT_EQ(CString(LastBox().c_str()).ToUtf8(), "Saved 1 of 1 archive.\n\n" + sourceName + " -> " +
                                                       fs::path(repaired).filename().string() + " (" +
                                                       std::to_string(entries) + " entries)");
    EXPECT_EQ(boxes.Seen().back().style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(Bar(page, IDC_SAVE_PROGRESS_ARCHIVE)->value(), 1000);
    EXPECT_EQ(Bar(page, IDC_SAVE_PROGRESS_ALL)->value(), 1);
    EXPECT_EQ(Bar(page, IDC_SAVE_PROGRESS_ALL)->maximum(), 1);
    for (const int id : {IDC_SAVE_STOP, IDC_SAVE_WAIT, IDC_SAVE_PROGRESS_ARCHIVE, IDC_SAVE_PROGRESS_ALL})
        EXPECT_FALSE(Shown(page, id)) << id;
    EXPECT_FALSE(fs::exists(platform::NativePath(app().m_strTempFolder))) << "the working folder is removed";

    // A list of two, each beside its source.
    ASSERT_EQ(RunIn(dir.path(), "cp src/" + sourceName + " other/"), 0);
    Click(page, IDC_BACK);
    CTandrySaveFilesDlg& listPage = OpenForList(c.kind, {damaged.path, dir / ("other/" + sourceName)});
    Click(listPage, IDC_ORIGINAL_FOLDER);
    SaveAndWait(listPage);
    for (const char* folder : {"src", "other"}) {
        SCOPED_TRACE(folder);
        const std::string beside = dir / (std::string(folder) + "/" + fs::path(repaired).filename().string());
        EXPECT_EQ(FolderNames(dir / folder),
                  (std::vector<std::string>{sourceName, fs::path(beside).filename().string()}));
        EXPECT_EQ(CheckRepaired(c, damaged, beside), entries);
    }
    EXPECT_EQ(Bar(listPage, IDC_SAVE_PROGRESS_ALL)->value(), 2);
    EXPECT_EQ(CString(LastBox().c_str()).ToUtf8().substr(0, 24), "Saved 2 of 2 archives.\n\n");
    EXPECT_EQ(ReadBytes(damaged.path), source) << "the source is never written";
    EXPECT_EQ(FolderNames(dir / "dest"), std::vector<std::string>{fs::path(repaired).filename().string()});
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveEachKind, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveFilesPageTest, AListIsSavedWithoutOverwritingAndTheSummaryNamesEachArchive) {
    ASSERT_EQ(RunIn(dir.path(), "mkdir one two dest"), 0);
    for (const auto& [folder, stem] : {std::pair{"one", "a"}, {"one", "b"}, {"two", "a"}})
        DamagedZip(dir / folder, stem);
    WriteBytes(dir / "one/noise.zip", RandomBytes(5000, 20));
    WriteText(dir / "one/a_repaired.zip", "keep me");
    const std::map<std::string, Bytes> before = FolderContents(dir.path());
    CTandrySaveFilesDlg& page =
        OpenForList(ArchiveZip, {dir / "one/a.zip", dir / "one/b.zip", dir / "one/noise.zip",
                                 dir / "two/a.zip", dir / "gone.zip"});

    // Beside each archive: the name already taken gets " (2)".
    Click(page, IDC_ORIGINAL_FOLDER);
    SaveAndWait(page);
    EXPECT_EQ(CString(LastBox().c_str()).ToUtf8(), "Saved 3 of 5 archives.\n\n"
                                                   "a.zip -> a_repaired (2).zip (4 entries)\n"
                                                   "b.zip -> b_repaired.zip (4 entries)\n"
                                                   "noise.zip: not saved, nothing recoverable\n"
                                                   "a.zip -> a_repaired.zip (4 entries)\n"
                                                   "gone.zip: not saved, the file does not exist");
    std::map<std::string, Bytes> after = FolderContents(dir.path());
    for (const char* output : {"one/a_repaired (2).zip", "one/b_repaired.zip", "two/a_repaired.zip"}) {
        EXPECT_EQ(RunIn(dir.path(), "unzip -tq " + Quote(output) + " > /dev/null"), 0) << output;
        EXPECT_EQ(after.erase(output), 1u) << output;
    }
    EXPECT_EQ(after, before) << "nothing else was created or changed";

    // Into one folder: the second "a.zip" finds the first one's output there.
    Click(page, IDC_ORIGINAL_FOLDER);
    Type(page, dir / "dest");
    SaveAndWait(page);
    EXPECT_EQ(FolderNames(dir / "dest"),
              (std::vector<std::string>{"a_repaired (2).zip", "a_repaired.zip", "b_repaired.zip"}));
    EXPECT_EQ(ReadBytes(dir / "dest/a_repaired (2).zip"), ReadBytes(dir / "two/a_repaired.zip"));
    EXPECT_EQ(ReadBytes(dir / "dest/a_repaired.zip"), ReadBytes(dir / "one/a_repaired (2).zip"));
    EXPECT_EQ(Bar(page, IDC_SAVE_PROGRESS_ALL)->value(), 5);
}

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
            // Confirmed, but the worker has not ended: the page still refuses, and Stop asks no more.
            for (const int id : {IDC_BACK, IDC_HOME, IDCANCEL, IDC_BROWSE_DESTINATION, IDC_SAVE_STOP})
                Click(page, id);
        });
    SaveAndWait(page);
    QObject::disconnect(connection);
    ASSERT_TRUE(stopped);

    std::vector<std::wstring> texts;
    for (const SeenBox& box : boxes.Seen())
        texts.push_back(box.text);
    EXPECT_EQ(texts, (std::vector<std::wstring>{
                         L"Are you sure to stop the running process?",
                         L"Please wait for the running process.", L"Please wait for the running process.",
                         L"Please wait for the running process.", L"Please wait while process is running.",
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
} // namespace
