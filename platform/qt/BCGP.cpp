/*
 * Maps the window kit's calls onto platform messages and Qt. Button images and tooltips become
 * WMP_ messages to the control. The menu button turns a click into a Qt popup menu. The chosen
 * 2007 style is held in one file-local variable, which SetDefaultManager reads when it applies the
 * look.
 */
#include "BCGP.h"

#include "BlackStyle.h"
#include "ButtonST.h"
#include "QtBridge.h"
#include "QtString.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

IMPLEMENT_DYNAMIC(CBCGPDialog, CDialog)
IMPLEMENT_DYNAMIC(CBCGPButton, CButton)
IMPLEMENT_DYNAMIC(CBCGPMenuButton, CBCGPButton)
IMPLEMENT_DYNAMIC(CBCGPStatic, CStatic)
IMPLEMENT_DYNAMIC(CBCGPListCtrl, CListCtrl)
IMPLEMENT_DYNAMIC(CBCGPProgressCtrl, CProgressCtrl)
IMPLEMENT_DYNAMIC(CBCGPVisualManager, CObject)
IMPLEMENT_DYNAMIC(CBCGPVisualManager2007, CBCGPVisualManager)
IMPLEMENT_DYNAMIC(CButtonST, CButton)

void CBCGPDialog::EnableVisualManagerStyle(BOOL, BOOL) {}

void CBCGPButton::SetImage(UINT normalImage, UINT hotImage) {
    // The hot image id travels in lParam, where 0 means no second image.
    SendMessage(WMP_SETIMAGES, normalImage, static_cast<LPARAM>(hotImage));
}

void CBCGPButton::SetTooltip(LPCWSTR text) {
    SendMessage(WMP_SETTOOLTIP, 0, reinterpret_cast<LPARAM>(text));
}

void CButtonST::SetIcon(UINT normalIcon, UINT activeIcon) {
    SendMessage(WMP_SETIMAGES, normalIcon, static_cast<LPARAM>(activeIcon));
}

LRESULT CBCGPMenuButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Only a button with a menu drops it; without one the click falls through to the ordinary
    // button's handling.
    if (message == WMP_CLICKED && m_hMenu) {
        ShowMenu();
        return 0;
    }
    return CBCGPButton::WindowProc(message, wParam, lParam);
}

void CBCGPMenuButton::ShowMenu() {
    QWidget* button = platform::qt::WidgetOf(this);
    if (!button)
        return;
    QMenu menu(button);
    for (const auto& item : m_hMenu->items) {
        QAction* action = menu.addAction(platform::qt::ToQString(item->text));
        action->setData(item->id);
        action->setStatusTip(platform::qt::ToQString(item->prompt));
    }
    // exec blocks in its own event loop until the user chooses or dismisses; the menu opens below
    // the button's bottom-left corner, in screen coordinates.
    const QAction* chosen = menu.exec(button->mapToGlobal(QPoint(0, button->height())));
    // A dismissed menu leaves 0 and sends no command.
    m_nMenuResult = chosen ? chosen->data().toInt() : 0;
    if (chosen && m_pParentWnd)
        m_pParentWnd->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_nDlgCtrlID), BN_CLICKED),
                                  reinterpret_cast<LPARAM>(m_hWnd));
}

// ---- the look ----------------------------------------------------------------------------------

namespace {
CBCGPVisualManager2007::Style g_style = CBCGPVisualManager2007::VS2007_LunaBlue;
} // namespace

// The black style is ours; the other styles of the 2007 look are Qt's Fusion style as it comes.
void CBCGPVisualManager::SetDefaultManager(const CRuntimeClass* managerClass) {
    // Any class other than the 2007 manager or its subclasses, or a call made before the
    // QApplication exists, leaves the look unchanged.
    if (!managerClass || !managerClass->IsDerivedFrom(RUNTIME_CLASS(CBCGPVisualManager2007)) || !qApp)
        return;
    // Only the black style gets the proxy; LunaBlue, Aqua and Silver all become plain Fusion.
    QStyle* style = g_style == CBCGPVisualManager2007::VS2007_ObsidianBlack
                        ? platform::qt::CreateBlackStyle()
                        : QStyleFactory::create(QStringLiteral("Fusion"));
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
}

void CBCGPVisualManager2007::SetStyle(Style style) {
    g_style = style;
}

CBCGPVisualManager2007::Style CBCGPVisualManager2007::GetStyle() {
    return g_style;
}

void BCGCBProCleanUp() {}

void platform::qt::SetUpProgramLook() {
    // The style has to be set first, because SetDefaultManager reads g_style to decide which
    // QStyle to create.
    CBCGPVisualManager2007::SetStyle(CBCGPVisualManager2007::VS2007_ObsidianBlack);
    CBCGPVisualManager::SetDefaultManager(RUNTIME_CLASS(CBCGPVisualManager2007));
}
