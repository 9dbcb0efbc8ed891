// Message boxes go through one replaceable presenter, so that a windowed run shows them, a headless
// run prints them, and tests answer them without a person.
#pragma once

#include "CString.h"

#include <functional>

class CWnd;

namespace platform {

struct MessageBoxRequest {
    CWnd* owner = nullptr; // the window that owns the box, or none
    CString text;
    CString caption;
    UINT style = MB_OK;
    bool plain = false;            // the framework's plain box rather than the window kit's
    CString checkBoxText;          // non-empty: the box carries a check box with this text
    bool* checkBoxState = nullptr; // in: its initial state; out: its state when the box closed
};

using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;

// Installs a presenter and returns the one it replaces.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);
int ShowMessageBox(const MessageBoxRequest& request);

// The presenter used before any other is installed: prints the text to standard error and answers
// OK, or Yes to a question.
int PrintingPresenter(const MessageBoxRequest& request);

} // namespace platform

// The framework's plain message box, captioned with the application's name.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);

// The window kit's message box.
int BCGPMessageBox(CWnd* owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The window kit's message box with every option: with bShowCheckBox it carries a check box under its
// text, which starts as bIsChecked and leaves its state there when the box closes.
struct BCGP_MSGBOXPARAMS {
    CWnd* pOwner = nullptr;
    LPCWSTR lpszText = nullptr;
    LPCWSTR lpszCaption = nullptr;
    UINT dwStyle = MB_OK;
    BOOL bShowCheckBox = FALSE;
    LPCWSTR lpszCheckBoxText = nullptr;
    BOOL bIsChecked = FALSE;
};
int BCGPMessageBoxIndirect(BCGP_MSGBOXPARAMS* params);
