// The frame every wizard page shares: the banner and caption buttons, the Help menu button, Close
// with its question, the busy refusal and the page chain (Next creates the following page, Back returns to
// the owner, Home to the first page).
#pragma once

#include "FrameDialog.h"

#include "app/VantrelApp.h"
#include "platform/qt/ButtonST.h"
#include "platform/qt/Resources.h"
#include "res/resource.h"

// An image pair and a tooltip of a button of the bottom row.
struct ButtonLook {
    UINT normal;
    UINT hot;
    LPCWSTR tooltip;
};

extern const ButtonLook kHelpLook;
extern const ButtonLook kCloseLook;
extern const ButtonLook kNextLook;
extern const ButtonLook kBackLook;
extern const ButtonLook kHomeLook;

class CWizardPage : public CFrameDialog {
public:
    // Every page starts with the busy flag cleared.
    CWizardPage(UINT templateId, CWnd* pParent);

    void OnBnClickedMinimize();
    virtual void OnBnClickedClose();
    void OnBnClickedCaptionClose();
    void OnBnClickedHelp();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // The kit's look, the Help menu, and the images and tooltips of Help, Close and the caption buttons.
    void InitFrame();
    static void SetButtonLook(CBCGPButton& button, const ButtonLook& look);
    // The last start-up step of most pages: the title, and no working folder left behind.
    void SetTitleAndRemoveWorkingFolder();
    // Asks whether to close; on Yes the working folder goes and the program ends.
    void CloseApplication();
    // True (after saying so with the text) while a worker runs.
    bool RefuseWhileBusy(LPCWSTR text);

    // Replaces the page object held in `page` by a new one created modeless over this page, shows it
    // and hides this page. This page stays as it is when the new page cannot be made.
    template <class Page> void OpenNextPage(Page*& page, UINT templateId);
    // Shows the owner page and destroys this page's window; the object stays with its owner.
    void GoBack();
    // Hides this page and shows the page `levels` owners up (the first page).
    void GoHome(int levels);

    CMenu m_menuHelp;
    CBCGPMenuButton m_btnHelp;
    CBCGPButton m_btnClose;
    CButtonST m_btnMinimize;
    CButtonST m_btnCaptionClose;

    DECLARE_MESSAGE_MAP()
};

template <class Page> void CWizardPage::OpenNextPage(Page*& page, UINT templateId) {
    try {
        delete page;
        page = nullptr;
        page = new Page(this);
        if (!page->Create(templateId, this)) {
            delete page;
            page = nullptr;
            return;
        }
        page->ShowWindow(SW_SHOW);
        ShowWindow(SW_HIDE);
    } catch (...) {
    }
}
