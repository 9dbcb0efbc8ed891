// A progress bar. A position set from another thread is kept and shown with the next repaint, which is
// asked for once and made kGatherDelay later with whatever position is the last one then: a worker that
// reports its progress millions of times never waits for the user-interface thread, nor keeps it
// painting. The position read back is always the last one set. Internal to platform/qt.
#pragma once

#include "ControlWindow.h"

#include <QProgressBar>
#include <atomic>

namespace platform::qt {

class ProgressWindow : public ControlWindow {
public:
    ProgressWindow(QProgressBar* bar, int id, HWND dialog);

    // Only a position set inside a page's own sending-thread handler (a scan's flood of progress) is
    // gathered; a position a worker sets otherwise is shown before the worker goes on.
    bool HandlesOnSendingThread(UINT message) const override;

    LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    QProgressBar* Bar() const { return static_cast<QProgressBar*>(m_widget.data()); }

    LRESULT OnSetRange(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetPos(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetPos(WPARAM wParam, LPARAM lParam);
    LRESULT OnApplyPending(WPARAM wParam, LPARAM lParam);

    // Any thread: stores the position; away from the user-interface thread, asks for a repaint unless
    // one is asked for already. Returns the previous position.
    int SetPosition(int position);
    void Repaint();

    std::atomic<int> m_low;
    std::atomic<int> m_high;
    std::atomic<int> m_position;
    std::atomic<bool> m_repaintAsked{false};
};

} // namespace platform::qt
