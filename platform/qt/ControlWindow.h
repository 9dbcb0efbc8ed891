// The base of every control's window: it knows its id and its dialog, and routes a click through the
// control's own window first, so that a class like the menu button can take it. Internal to
// platform/qt.
#pragma once

#include "QtWindow.h"

#include <QObject>

namespace platform::qt {

// How long the user-interface thread lets a flood of changes gather before it shows them: about as
// often as a screen refreshes, and far less often than a worker reports.
constexpr int kGatherDelay = 30; // milliseconds

class ControlWindow : public QtWindow {
public:
    ControlWindow(QWidget* widget, int id, HWND dialog);

    LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Queues the message for this control's own thread; nothing arrives once the control is gone.
    void PostToSelf(UINT message) const;
    // Connected to the widget's click signal.
    void Clicked();

    // Owns the signal connections: they end with this object, before the widget goes.
    QObject m_connections;

protected:
    int m_id;
    HWND m_dialog;

private:
    // The user clicked the control: its dialog hears of it.
    LRESULT OnClicked(WPARAM wParam, LPARAM lParam);
};

} // namespace platform::qt
