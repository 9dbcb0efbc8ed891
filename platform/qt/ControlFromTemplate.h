// Builds the window of one template control: its widget, as a child of the dialog's surface, and the
// toolkit object that handles its messages. Internal to platform/qt.
#pragma once

#include "QtWindow.h"
#include "Resources.h"

#include <memory>

namespace platform::qt {

// The control's notifications go to the dialog window `dialog` as WM_COMMAND.
std::unique_ptr<QtWindow> CreateControl(const ControlTemplate& control, QWidget* surface, HWND dialog);

} // namespace platform::qt
