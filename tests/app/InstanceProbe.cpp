// The program as it starts, for tests that need a process of its own: the same guard, application
// object and framework start, with every message box printed on standard output ("BOX style owner
// caption|text", answered OK or Yes) and the first page driven from a timer.
//
//   instance_probe close      closes the first page as soon as it shows
//   instance_probe hold FILE  prints "READY <pid>" once the first page shows; closes it once FILE exists
//   instance_probe help       shows help and ends; a file handed to the desktop is printed ("OPEN url")
#include "app/SingleInstanceGuard.h"
#include "app/VantrelApp.h"
#include "platform/qt/Framework.h"
#include "platform/qt/QtBridge.h"
#include "res/ProgramResources.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <string>
#include <unistd.h>

CSingleInstanceGuard g_SingleInstanceGuard;
CVantrelApp theApp;

class UrlPrinter : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) {
        std::printf("OPEN %s\n", url.toString().toUtf8().constData());
        std::fflush(stdout);
    }
};

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    AfxSetResourceModule(res::ProgramResources());
    platform::qt::FrameworkSession session(argc, argv);
    platform::SetMessageBoxPresenter([](const platform::MessageBoxRequest& r) {
        std::printf("BOX %#x %s %s|%s\n", r.style, r.owner ? "owned" : "none", r.caption.ToUtf8().c_str(),
                    r.text.ToUtf8().c_str());
        std::fflush(stdout);
        return (r.style & 0x0F) == MB_YESNO ? IDYES : IDOK;
    });

    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "help") {
        UrlPrinter printer;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &printer, "open");
        theApp.ShowHelp();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        return 0;
    }

    const std::string stopFile = argc > 2 ? argv[2] : "";
    bool ready = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        CWnd* page = theApp.m_pMainWnd;
        if (!page || !page->IsWindowVisible())
            return;
        if (!ready) {
            std::printf("READY %d\n", static_cast<int>(::getpid()));
            std::fflush(stdout);
            ready = true;
        }
        if (mode == "close" || (mode == "hold" && ::access(stopFile.c_str(), F_OK) == 0)) {
            timer.stop();
            platform::qt::WidgetOf(page)->findChild<QAbstractButton*>(QStringLiteral("control_2"))->click();
        }
    });
    timer.start(20);
    return theApp.Run();
}

#include "InstanceProbe.moc"
