// The program's resources as the windows find them: dialog templates, menus, icons and pictures by
// number. The program registers its resource module once at start (AfxSetResourceModule).
//
// A dialog template is data: the dialog's size and style in dialog units, and its controls in order
// (kind, id, text, rectangle in dialog units, style, image). Dialog units follow the dialog font: one
// horizontal unit is a quarter of its average character width, one vertical unit an eighth of its
// height.
#pragma once

#include "platform/core/WinUser.h"

#include <QIcon>
#include <QPixmap>
#include <span>

namespace platform::qt {

constexpr int IDC_STATIC = -1;

enum class ControlKind {
    PushButton,
    DefPushButton,
    OwnerDrawButton, // drawn by its class: an icon button without border (CButtonST)
    AutoRadioButton,
    AutoCheckBox,
    GroupBox,
    Text,
    Bitmap, // a static control showing a bitmap resource (image) stretched over its rectangle
    Edit,
    ListView,
    Progress,
};

struct ControlTemplate {
    ControlKind kind;
    int id;
    const wchar_t* text;
    short x, y, cx, cy;
    DWORD style; // WS_VISIBLE, WS_DISABLED, WS_GROUP, WS_TABSTOP, WS_BORDER, ES_*, LVS_*
    UINT image = 0;
};

struct DialogTemplate {
    UINT id;
    short cx, cy;
    DWORD style;
    DWORD exStyle;
    const wchar_t* fontName;
    int pointSize;
    std::span<const ControlTemplate> controls;
};

struct MenuItemTemplate {
    UINT id;
    const wchar_t* text;
    const wchar_t* prompt; // the command's longer description
};

// A menu resource with one popup.
struct MenuTemplate {
    UINT id;
    const wchar_t* popupText;
    std::span<const MenuItemTemplate> items;
};

class ResourceModule {
public:
    virtual ~ResourceModule() = default;
    virtual const DialogTemplate* FindDialog(UINT id) const = 0;
    virtual const MenuTemplate* FindMenu(UINT id) const = 0;
    // An icon or PNG image resource; null when there is none by that number.
    virtual QIcon Icon(UINT id) const = 0;
    // A bitmap resource drawn for the given size (its natural size when the size is empty).
    virtual QPixmap Bitmap(UINT id, const QSize& size) const = 0;
};

} // namespace platform::qt

void AfxSetResourceModule(const platform::qt::ResourceModule* module);
const platform::qt::ResourceModule* AfxGetResourceModule();

// An icon resource as a window icon; shared, never destroyed.
HICON LoadIconW(UINT resourceId);
