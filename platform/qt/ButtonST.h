// The icon button kit: a button drawn as an icon pair (the first shown normally, the second while the
// mouse is over it or it is pressed), without border on a transparent background, with a tooltip.
#pragma once

#include "Controls.h"

class CButtonST : public CButton {
    DECLARE_DYNAMIC(CButtonST)
public:
    void SetIcon(UINT normalIcon, UINT activeIcon);
    void DrawBorder(BOOL draw = TRUE) { SendMessage(WMP_SETFLAT, draw ? 0 : 1); }
    // The kit's buttons have no background of their own; nothing to change.
    void DrawTransparent(BOOL = TRUE) {}
    void SetTooltipText(LPCWSTR text) { SendMessage(WMP_SETTOOLTIP, 0, reinterpret_cast<LPARAM>(text)); }
};
