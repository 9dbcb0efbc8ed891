/*
 * Keeps a progress bar's range and position in atomics so that any thread can set or read them,
 * and moves them onto the QProgressBar only on the user-interface thread. A worker's PBM_SETPOS
 * goes straight to SetPosition. The first such call since the last repaint posts WMP_APPLYPENDING,
 * whose handler schedules one Repaint kGatherDelay later.
 */
#include "ProgressWindow.h"

#include "UiThread.h"

#include <QTimer>
#include <algorithm>

namespace platform::qt {

// A reset QProgressBar reports minimum() - 1, so the stored position starts no lower than the
// minimum.
ProgressWindow::ProgressWindow(QProgressBar* bar, int id, HWND dialog)
    : ControlWindow(bar, id, dialog), m_low(bar->minimum()), m_high(bar->maximum()),
      m_position(std::max(bar->value(), bar->minimum())) {}

bool ProgressWindow::HandlesOnSendingThread(UINT message) const {
    return message == PBM_SETPOS && InSendingThreadHandler();
}

LRESULT ProgressWindow::DefProc(UINT message, WPARAM wParam, LPARAM lParam) {
    static constexpr MessageHandler<ProgressWindow> kHandlers[] = {
        {PBM_SETPOS, &ProgressWindow::OnSetPos},
        {PBM_GETPOS, &ProgressWindow::OnGetPos},
        {PBM_SETRANGE32, &ProgressWindow::OnSetRange},
        {WMP_APPLYPENDING, &ProgressWindow::OnApplyPending},
    };
    // This is answered from the atomics without touching the widget, so a worker never waits on
    // the user-interface thread.
    if (message == PBM_SETPOS && !OnUiThread())
        return SetPosition(static_cast<int>(wParam));
    if (!Bar())
        return 0;
    return Dispatch(*this, kHandlers, message, wParam, lParam,
                    [&] { return ControlWindow::DefProc(message, wParam, lParam); });
}

LRESULT ProgressWindow::OnSetRange(WPARAM wParam, LPARAM lParam) {
    const int low = static_cast<int>(wParam);
    const int high = std::max(low, static_cast<int>(lParam));
    // Puts any pending position on the bar before the range changes. If that position falls
    // outside the new range, the bar resets and reads minimum() - 1, hence the max with low.
    // Example: range 0..100 with 80 pending, then a new range of 0..50, stores 0.
    Repaint();
    Bar()->setRange(low, high); // a position outside the new range goes back to its start
    m_low = low;
    m_high = high;
    m_position = std::max(Bar()->value(), low);
    return 0;
}

LRESULT ProgressWindow::OnSetPos(WPARAM wParam, LPARAM) {
    const int previous = SetPosition(static_cast<int>(wParam));
    Repaint();
    return previous;
}

LRESULT ProgressWindow::OnGetPos(WPARAM, LPARAM) {
    return m_position;
}

LRESULT ProgressWindow::OnApplyPending(WPARAM, LPARAM) {
    QTimer::singleShot(kGatherDelay, &m_connections, [this] { Repaint(); });
    return 0;
}

int ProgressWindow::SetPosition(int position) {
    // std::clamp needs low <= high, which OnSetRange keeps. With a range of 0..100, a position of
    // 150 is stored as 100. Only the first off-thread set since Repaint cleared the flag posts a
    // message.
    const int previous = m_position.exchange(std::clamp(position, m_low.load(), m_high.load()));
    if (!OnUiThread() && !m_repaintAsked.exchange(true))
        PostToSelf(WMP_APPLYPENDING);
    return previous;
}

void ProgressWindow::Repaint() {
    m_repaintAsked = false;
    if (QProgressBar* bar = Bar())
        bar->setValue(m_position);
}

} // namespace platform::qt
