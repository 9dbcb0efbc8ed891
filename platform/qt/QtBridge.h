// What the Qt half of the platform shares between its units and with tests of the windows: the
// toolkit objects behind the handle types, and the widget behind a window.
#pragma once

#include "platform/core/CWnd.h"

#include <QIcon>
#include <QSize>
#include <memory>
#include <vector>

class QWidget;

struct HICON__ {
    QIcon icon;
};

struct HIMAGELIST__ {
    QSize size;
    std::vector<QIcon> images;
};

struct HMENU__ {
    CString text;
    UINT id = 0; // 0 for a popup
    CString prompt;
    std::vector<std::unique_ptr<HMENU__>> items;
};

namespace platform::qt {

// The widget of a window: a dialog's top-level widget or a control's; null when it has none.
QWidget* WidgetOf(const CWnd* wnd);
// The dialog object whose window is (or holds) the widget; null when it is none of ours.
CWnd* DialogOfWidget(const QWidget* widget);
// The window a dialog or box without an owner of its own belongs to: the active page, else the
// application's main window; null when neither exists.
CWnd* DefaultOwner(const CWnd* self = nullptr);

} // namespace platform::qt
