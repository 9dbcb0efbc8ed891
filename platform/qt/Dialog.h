// Dialogs built from the templates of the resource module, run modal or modeless, with their
// controls bound to members by DDX_Control.
//
// A dialog window is a top-level window; the parent given at creation is its owner: destroying a
// window destroys the windows it owns first. Modal: DoModal runs a loop of its own until EndDialog
// (or WM_QUIT) and destroys the window afterwards. Modeless: Create, ShowWindow, EndDialog (which
// hides), DestroyWindow. Keys reach PreTranslateMessage first, as messages to the focused control;
// left alone, Escape is the IDCANCEL command and Enter the focused push button's command (IDOK without
// one), and a system close request is IDCANCEL too. A press on the dialog's surface asks WM_NCHITTEST;
// HTCAPTION drags the window.
#pragma once

#include "platform/core/CWnd.h"

#include <memory>

class CDialog;

class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Makes the member stand for the dialog's control with that id (once; later calls change nothing).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Returns the EndDialog result; -1 when the window cannot be created or WM_QUIT ended the loop.
    virtual INT_PTR DoModal();
    // The window is created modeless; OnInitDialog runs inside. Shown when its template says so.
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // Modal: ends the loop with the result. Modeless: hides the window, which stays.
    void EndDialog(int nResult);
    BOOL DestroyWindow() override;
    CWnd* GetDlgItem(int id) const override;
    // Gives the control the focus, as the keyboard does.
    void GotoDlgCtrl(CWnd* control);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

protected:
    virtual void DoDataExchange(CDataExchange* pDX);

    UINT m_nIDTemplate;

    DECLARE_MESSAGE_MAP()

private:
    BOOL CreateFromTemplate(CWnd* owner);

    struct Window;
    std::unique_ptr<Window> m_window; // the screen window while it exists
    int m_nModalResult = -1;
};
