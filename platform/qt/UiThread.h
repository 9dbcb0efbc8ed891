// The user-interface thread: the thread that owns the QApplication runs every window.
//
// StartUiThread registers that thread's message loop: a message sent to one of its windows from
// another thread is queued to it and runs inside whatever event loop the thread is in (a modal
// dialog's, a message box's, a menu's) while the sender waits. StopUiThread ends the hand-off and
// releases every sender still waiting, without running what it sent.
#pragma once

#include <functional>

class QEventLoop;

namespace platform::qt {

void StartUiThread();
void StopUiThread();
bool OnUiThread();

// Runs work on the user-interface thread and returns once it has run; at once when called there.
void RunOnUiThread(const std::function<void()>& work);

// Handles the user-interface thread's events until `done` holds, sleeping while none comes: the windows
// keep answering, also what other threads send them, while the caller waits. Called on that thread.
void RunEventsUntil(const std::function<bool()>& done);
// Any thread: makes a RunEventsUntil look at its condition again.
void WakeUiThread();

// Runs a modal loop until loop.exit(code) or WM_QUIT. Returns the exit code, or -1 after WM_QUIT,
// which ends every modal loop that runs (the outermost one takes it); a WM_QUIT that arrives while no
// modal loop runs ends the next one at once.
int RunModalLoop(QEventLoop& loop);

} // namespace platform::qt
