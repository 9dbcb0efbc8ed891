// The window kit's classes the pages use: its dialog, buttons with an image pair and a tooltip, the
// menu button, its static, list and progress controls, and its look (the 2007 visual manager in its
// black style: Qt's Fusion style with a dark palette).
#pragma once

#include "Controls.h"
#include "Dialog.h"

class CBCGPDialog : public CDialog {
    DECLARE_DYNAMIC(CBCGPDialog)
public:
    explicit CBCGPDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr) : CDialog(nIDTemplate, pParentWnd) {}
    // The kit's look for the dialog and its controls (the look is the application's, so nothing more
    // is needed per dialog).
    void EnableVisualManagerStyle(BOOL enable = TRUE, BOOL nonClientArea = FALSE);
};

class CBCGPButton : public CButton {
    DECLARE_DYNAMIC(CBCGPButton)
public:
    // The image shown normally and the one shown while the mouse is over the button (image resources).
    void SetImage(UINT normalImage, UINT hotImage = 0);
    void SetTooltip(LPCWSTR text);

    BOOL m_bRightImage = FALSE; // the image stands left of the text unless set
};

// A button that drops a popup menu down below itself. When a command is chosen the button keeps its
// id in m_nMenuResult and notifies its dialog with its own BN_CLICKED; a dismissed menu notifies
// nothing.
class CBCGPMenuButton : public CBCGPButton {
    DECLARE_DYNAMIC(CBCGPMenuButton)
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    HMENU m_hMenu = nullptr;
    int m_nMenuResult = 0;
    BOOL m_bOSMenu = TRUE; // a standard popup menu

private:
    void ShowMenu();
};

class CBCGPStatic : public CStatic {
    DECLARE_DYNAMIC(CBCGPStatic)
};

class CBCGPListCtrl : public CListCtrl {
    DECLARE_DYNAMIC(CBCGPListCtrl)
};

class CBCGPProgressCtrl : public CProgressCtrl {
    DECLARE_DYNAMIC(CBCGPProgressCtrl)
};

class CBCGPVisualManager : public CObject {
    DECLARE_DYNAMIC(CBCGPVisualManager)
public:
    // Makes the manager of that class the kit's default and applies its look to the application.
    static void SetDefaultManager(const CRuntimeClass* managerClass);
};

class CBCGPVisualManager2007 : public CBCGPVisualManager {
    DECLARE_DYNAMIC(CBCGPVisualManager2007)
public:
    enum Style { VS2007_LunaBlue = 0, VS2007_ObsidianBlack = 1, VS2007_Aqua = 2, VS2007_Silver = 3 };
    static void SetStyle(Style style);
    static Style GetStyle();
};

// The kit's global clean-up at the end of the program.
void BCGCBProCleanUp();

namespace platform::qt {

// The look the program starts with: the 2007 visual manager in its black style, made the kit's
// default. The program's start sets it up, and the tests of the windows set up the same, so that what
// they picture is what a user sees.
void SetUpProgramLook();

} // namespace platform::qt
