// The framework's start: what runs around the application object's Run in a windowed program.
#pragma once

#include "platform/core/MessageBox.h"

#include <memory>

class QApplication;

namespace platform::qt {

// Everything a windowed run needs, for as long as the object lives: the QApplication, this thread as
// the user-interface thread, message boxes shown as Qt message boxes. A program builds one in main
// (through AfxWinMain); tests of the windows build one around their run.
class FrameworkSession {
public:
    FrameworkSession(int& argc, char** argv);
    ~FrameworkSession();
    FrameworkSession(const FrameworkSession&) = delete;
    FrameworkSession& operator=(const FrameworkSession&) = delete;

private:
    std::unique_ptr<QApplication> m_app;
    MessageBoxPresenter m_previousPresenter;
};

// Shows a message box as a Qt message box on the user-interface thread, whichever thread asks; the
// asking thread waits for the answer.
int PresentMessageBox(const MessageBoxRequest& request);

} // namespace platform::qt

// Runs the application object (AfxGetApp) in a windowed session; returns its exit code.
int AfxWinMain(int argc, char** argv);
