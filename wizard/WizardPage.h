// The frame every wizard page shares: the banner and caption buttons, the Help menu button, Close
// with its question, the page chain (Next creates the following page, Back returns to the owner, Home
// to the first page) and the guard of a page that runs work on a worker thread.
//
// A page with a worker names it, with the text its leaving commands say while it is busy, when it is
// made. From then on the frame keeps the page's policy: while the page is busy (the busy flag is set,
// its worker lives, or the page has not yet taken its worker's end) Next, Back, Home and Close say that
// text and do nothing else, and the page's own commands refuse with texts of their own through
// RefuseWhileBusy; Stop asks before it clears the busy flag; and the window waits for the worker, which
// it first asks to stop, before it goes. A page without a worker is never busy.
#pragma once

#include "FrameDialog.h"
#include "PageWorker.h"

#include "app/VantrelApp.h"
#include "platform/qt/ButtonST.h"
#include "platform/qt/Resources.h"
#include "res/resource.h"

#include <atomic>
#include <memory>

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
    // When Stop asks its question: only while the busy flag is set, or whenever it is pressed.
    enum class StopAsks { WhileBusyFlagIsSet, Always };

    // Every page starts with the busy flag cleared.
    CWizardPage(UINT templateId, CWnd* pParent);
    // A page that runs work on `worker` (a member of the page, its last), refusing to be left with
    // `waitText` while it is busy.
    CWizardPage(UINT templateId, CWnd* pParent, CPageWorker& worker, LPCWSTR waitText, StopAsks stopAsks);

    // Waits for the page's worker first, asking it to stop: the worker reports into the window.
    BOOL DestroyWindow() override;

    void OnBnClickedMinimize();
    void OnBnClickedClose();
    void OnBnClickedCaptionClose();
    void OnBnClickedHelp();
    void OnBnClickedBack();
    void OnBnClickedHome();
    void OnBnClickedStop();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // The kit's look, the Help menu, and the images and tooltips of Help, Close and the caption buttons.
    void InitFrame();
    static void SetButtonLook(CBCGPButton& button, const ButtonLook& look);
    // The last start-up step of most pages: the title, and no working folder left behind.
    void SetTitleAndRemoveWorkingFolder();
    // Asks whether to close; on Yes the working folder goes and the program ends.
    void CloseApplication();
    // A notice of the page: owned by it, captioned with the title, with the information icon and OK.
    void Inform(LPCWSTR text);

    // True while the page is busy (see above).
    bool IsBusy() const;
    // True, after saying so with the text, while the page is busy.
    bool RefuseWhileBusy(LPCWSTR text);
    // The refusal of the commands that would leave the page, with the page's wait text.
    bool RefuseToLeave();
    // True while the page has work its worker's end does not finish (the page takes that end itself).
    virtual bool WorkUnfinished() const { return false; }
    // What Back does before it shows the owner, once the page has agreed to be left.
    virtual void BeforeBack() {}

    // Replaces the page object held in `page` by a new one created modeless over this page, shows it
    // and hides this page. This page stays as it is when the new page cannot be made.
    template <class Page> void OpenNextPage(std::unique_ptr<Page>& page, UINT templateId);
    // Shows the owner page and destroys this page's window; the object stays with its owner.
    void GoBack();
    // Hides this page and shows the first page, the owner at the top of the owner chain.
    void GoHome();

    CMenu m_menuHelp;
    CBCGPMenuButton m_btnHelp;
    CBCGPButton m_btnClose;
    CButtonST m_btnMinimize;
    CButtonST m_btnCaptionClose;
    // Set once the window has begun to go while the worker lived: the worker ends without a word.
    std::atomic<bool> m_bClosing{false};

    DECLARE_MESSAGE_MAP()

private:
    CPageWorker* m_pWorker = nullptr;
    LPCWSTR m_waitText = nullptr;
    StopAsks m_stopAsks = StopAsks::WhileBusyFlagIsSet;
};

template <class Page> void CWizardPage::OpenNextPage(std::unique_ptr<Page>& page, UINT templateId) {
    try {
        page.reset();
        page = std::make_unique<Page>(this);
        if (!page->Create(templateId, this)) {
            page.reset();
            return;
        }
        page->ShowWindow(SW_SHOW);
        ShowWindow(SW_HIDE);
    } catch (...) {
    }
}
