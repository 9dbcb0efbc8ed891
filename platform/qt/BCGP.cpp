#include "BCGP.h"

#include "ButtonST.h"
#include "QtBridge.h"
#include "QtString.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPalette>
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
    SendMessage(WMP_SETIMAGES, normalImage, static_cast<LPARAM>(hotImage));
}

void CBCGPButton::SetTooltip(LPCWSTR text) {
    SendMessage(WMP_SETTOOLTIP, 0, reinterpret_cast<LPARAM>(text));
}

void CButtonST::SetIcon(UINT normalIcon, UINT activeIcon) {
    SendMessage(WMP_SETIMAGES, normalIcon, static_cast<LPARAM>(activeIcon));
}

LRESULT CBCGPMenuButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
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
    const QAction* chosen = menu.exec(button->mapToGlobal(QPoint(0, button->height())));
    m_nMenuResult = chosen ? chosen->data().toInt() : 0;
    if (chosen && m_pParentWnd)
        m_pParentWnd->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_nDlgCtrlID), BN_CLICKED),
                                  reinterpret_cast<LPARAM>(m_hWnd));
}

// ---- the look ----------------------------------------------------------------------------------

namespace {

CBCGPVisualManager2007::Style g_style = CBCGPVisualManager2007::VS2007_LunaBlue;

QPalette BlackPalette() {
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), accent(70, 130, 200);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(58, 58, 62));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent.lighter(130));
    p.setColor(QPalette::Mid, QColor(90, 90, 96));
    p.setColor(QPalette::Dark, QColor(20, 20, 22));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    return p;
}

} // namespace

void CBCGPVisualManager::SetDefaultManager(const CRuntimeClass* managerClass) {
    if (!managerClass || !managerClass->IsDerivedFrom(RUNTIME_CLASS(CBCGPVisualManager2007)) || !qApp)
        return;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (g_style == CBCGPVisualManager2007::VS2007_ObsidianBlack)
        QApplication::setPalette(BlackPalette());
}

void CBCGPVisualManager2007::SetStyle(Style style) {
    g_style = style;
}

CBCGPVisualManager2007::Style CBCGPVisualManager2007::GetStyle() {
    return g_style;
}

void BCGCBProCleanUp() {}
