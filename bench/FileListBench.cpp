// "Search files" on the file list page, offscreen: a tree of 20,000 files (one in ten a ZIP archive) in
// a private temporary folder, searched through the page as a user does (the folder browser answered by
// the program). Prints the time from the chosen folder to the end of the run beside `find` on the same
// tree, how long the user-interface thread was ever kept from its events, how often the bar moved, and
// how fast Stop ends a second search.
//
//   file_list_bench [files]     number of files in the tree, 20000 by default
#include "BenchSupport.h"

#include "app/SingleInstanceGuard.h"
#include "app/VantrelApp.h"
#include "platform/qt/Framework.h"
#include "platform/qt/QtBridge.h"
#include "res/ProgramResources.h"
#include "wizard/MultipleFilesDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QProgressBar>
#include <QTimer>
#include <QtGlobal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

CSingleInstanceGuard g_SingleInstanceGuard(nullptr);

namespace {

using Clock = std::chrono::steady_clock;

class BenchPage : public CTandryMultipleFilesDlg {
public:
    BenchPage() : CTandryMultipleFilesDlg(nullptr) {}
    bool Working() const { return m_worker.IsRunning(); }
    int Rows() { return m_listFiles.GetItemCount(); }
    void Click(int id) { SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED)); }
};

// 100 files a folder, folders two levels deep; every tenth file is an archive, some in capitals.
int MakeTree(const std::string& root, int files) {
    int archives = 0;
    for (int i = 0; i < files; ++i) {
        const int folder = i / 100;
        const std::string dir = root + "/d" + std::to_string(folder % 20) + "/e" + std::to_string(folder);
        if (i % 100 == 0)
            bench::Shell("mkdir -p '" + dir + "'");
        std::string name = dir + "/f" + std::to_string(i);
        if (i % 10 == 0) {
            name += i % 30 == 0 ? ".ZIP" : ".zip";
            ++archives;
        } else {
            name += i % 3 == 0 ? ".txt" : ".zipx";
        }
        std::ofstream(name) << "x";
    }
    return archives;
}

// Answers the next folder browser with the folder; returns when the page's worker has ended, having
// watched the user-interface thread meanwhile.
struct RunFigures {
    double seconds = 0;      // from the chosen folder to the end of the run
    double longestGapMs = 0; // the longest time the user-interface thread did not serve its timer
    int barPositions = 0;    // distinct positions the bar showed
    double stopToEndMs = -1; // from the confirmed Stop to the end of the run
};

RunFigures SearchThroughThePage(BenchPage& page, const std::string& folder, int stopAfterMs) {
    RunFigures figures;
    Clock::time_point chosen{};
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        answer.stop();
        dialog->setDirectory(QString::fromStdString(folder));
        chosen = Clock::now();
        QMetaObject::invokeMethod(dialog, "accept");
    });
    answer.start(5);
    page.Click(IDC_SEARCH_FILES);

    QWidget* window = platform::qt::WidgetOf(&page);
    auto* bar = window ? window->findChild<QProgressBar*>() : nullptr;
    std::set<int> positions;
    QElapsedTimer tick;
    Clock::time_point stopped{};
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (chosen != Clock::time_point{}) {
            if (tick.isValid())
                figures.longestGapMs = std::max(figures.longestGapMs, static_cast<double>(tick.elapsed()));
            tick.restart();
            if (bar && bar->isVisible())
                positions.insert(bar->value());
        }
        if (stopAfterMs >= 0 && stopped == Clock::time_point{} && chosen != Clock::time_point{} &&
            Clock::now() - chosen > std::chrono::milliseconds(stopAfterMs)) {
            stopped = Clock::now();
            page.Click(IDC_STOP); // answered Yes
        }
    });
    watch.start(2);
    while (chosen == Clock::time_point{} || page.Working())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const Clock::time_point end = Clock::now();
    figures.seconds = bench::Seconds(end - chosen);
    figures.barPositions = static_cast<int>(positions.size());
    if (stopped != Clock::time_point{})
        figures.stopToEndMs = bench::Seconds(end - stopped) * 1000;
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::ScratchFolder scratch;
    const std::string tree = scratch / "tree";
    const int archives = MakeTree(tree, files);

    AfxSetResourceModule(res::ProgramResources());
    platform::qt::FrameworkSession session(argc, argv);
    CVantrelApp app;
    // Every question is answered Yes and every notice OK, without a window.
    platform::SetMessageBoxPresenter(
        [](const platform::MessageBoxRequest& r) { return (r.style & 0x0F) == MB_YESNO ? IDYES : IDOK; });
    app.m_nArchiveType = ArchiveZip;

    double findSeconds = 0;
    RunFigures run;
    int rows = 0;
    {
        BenchPage page;
        if (!page.Create(IDD_MULTIPLE_FILES, nullptr))
            return 1;
        page.ShowWindow(SW_SHOW);
        findSeconds = bench::BestOf(
            3, [&] { return bench::TimeCommand("find '" + tree + "' -iname '*.zip' -type f > /dev/null"); });
        run = SearchThroughThePage(page, tree, -1);
        rows = page.Rows();
        page.DestroyWindow();
    }
    RunFigures stopped;
    {
        BenchPage page;
        page.Create(IDD_MULTIPLE_FILES, nullptr);
        page.ShowWindow(SW_SHOW);
        stopped = SearchThroughThePage(page, tree, static_cast<int>(run.seconds * 1000 / 3));
        page.DestroyWindow();
    }

    std::printf("tree: %d files, %d archives\n", files, archives);
    std::printf("search through the page: %d rows listed\n", rows);
    bench::PrintComparison("search, folder to last row", run.seconds, "find -iname", findSeconds);
    std::printf("user-interface thread: longest time without serving its timer %.1f ms; bar showed %d "
                "positions\n",
                run.longestGapMs, run.barPositions);
    std::printf("Stop after a third of the run: the run ended %.1f ms after the confirmed Stop\n",
                stopped.stopToEndMs);
    return rows == archives ? 0 : 1;
}
