/*
 * Starts the Qt application behind the framework and routes the program's message boxes to Qt.
 * FrameworkSession creates an application whose notify passes each key press to
 * PreTranslateKeyPress first. It then starts the UI thread and installs PresentMessageBox, and its
 * destructor undoes these steps in reverse order. AfxWinMain keeps a session alive for the whole
 * of the app's Run.
 */
#include "Framework.h"

#include "QtBridge.h"
#include "QtString.h"
#include "UiThread.h"

#include "platform/core/CWinApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMessageBox>

namespace platform::qt {

bool PreTranslateKeyPress(QObject* receiver, QKeyEvent* key); // Dialog.cpp

namespace {

// Gives every key press one pass through the dialog's PreTranslateMessage before any widget sees it.
class FrameworkApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        // A true answer from PreTranslateKeyPress consumes the key, so no widget receives it.
        if (event->type() == QEvent::KeyPress &&
            PreTranslateKeyPress(receiver, static_cast<QKeyEvent*>(event)))
            return true;
        return QApplication::notify(receiver, event);
    }
};

int ShowOnUiThread(const MessageBoxRequest& request) {
    QWidget* owner = WidgetOf(request.owner);
    // The box is owned by the top-level window of the request's owner, or by nothing, and blocks
    // the whole application while it is open.
    QMessageBox box(owner ? owner->window() : nullptr);
    box.setWindowTitle(ToQString(request.caption));
    box.setText(ToQString(request.text));
    box.setWindowModality(Qt::ApplicationModal);
    // Only the icon part of the style is compared. Any icon other than question or information
    // shows no icon.
    const UINT icon = request.style & 0xF0;
    box.setIcon(icon == MB_ICONQUESTION      ? QMessageBox::Question
                : icon == MB_ICONINFORMATION ? QMessageBox::Information
                                             : QMessageBox::NoIcon);
    // The button part picks Yes/No or OK/Cancel. Any other set shows OK alone.
    switch (request.style & 0x0F) {
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    if (!request.checkBoxText.IsEmpty()) {
        auto* check = new QCheckBox(ToQString(request.checkBoxText), &box);
        // The box starts checked only when a state pointer is given and it points to true. The
        // box's state is written back after exec.
        check->setChecked(request.checkBoxState && *request.checkBoxState);
        box.setCheckBox(check);
    }
    const int button = box.exec();
    if (request.checkBoxState && box.checkBox())
        *request.checkBoxState = box.checkBox()->isChecked();
    switch (button) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Ok:
        return IDOK;
    default: // closed without a button
        // Closing without a button counts as OK for an OK-only box, No for Yes/No, and Cancel
        // otherwise.
        return (request.style & 0x0F) == MB_OK ? IDOK : (request.style & 0x0F) == MB_YESNO ? IDNO : IDCANCEL;
    }
}

} // namespace

int PresentMessageBox(const MessageBoxRequest& request) {
    // IDCANCEL is returned if the lambda never sets the answer.
    int answer = IDCANCEL;
    RunOnUiThread([&] { answer = ShowOnUiThread(request); });
    return answer;
}

FrameworkSession::FrameworkSession(int& argc, char** argv)
    : m_app(std::make_unique<FrameworkApplication>(argc, argv)) {
    // Pages are hidden and shown as the wizard goes on; the program ends by its own WM_QUIT only.
    QApplication::setQuitOnLastWindowClosed(false);
    StartUiThread();
    // The presenter that was there before is kept so the destructor can restore it.
    m_previousPresenter = SetMessageBoxPresenter(&PresentMessageBox);
}

FrameworkSession::~FrameworkSession() {
    SetMessageBoxPresenter(std::move(m_previousPresenter));
    // Windows destroyed inside their own handlers go now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    StopUiThread();
    // The application is destroyed last, after the UI thread has stopped.
    m_app.reset();
}

} // namespace platform::qt

int AfxWinMain(int argc, char** argv) {
    platform::qt::FrameworkSession session(argc, argv);
    CWinApp* app = AfxGetApp();
    // With no application object there is nothing to run, and -1 is returned.
    return app ? app->Run() : -1;
}
