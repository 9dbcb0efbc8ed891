/*
 * Every message box goes through one presenter guarded by a mutex. The framework's and the window
 * kit's boxes fill a MessageBoxRequest and pass it to ShowMessageBox, which calls whichever
 * presenter SetMessageBoxPresenter last installed, or PrintingPresenter.
 */
#include "MessageBox.h"

#include "CWinApp.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

std::mutex g_presenterMutex;
MessageBoxPresenter g_presenter = &PrintingPresenter;

} // namespace

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    std::lock_guard lock(g_presenterMutex);
    MessageBoxPresenter previous = std::move(g_presenter);
    // An empty presenter puts PrintingPresenter back, so g_presenter is never empty and
    // ShowMessageBox can always call it.
    g_presenter = presenter ? std::move(presenter) : MessageBoxPresenter(&PrintingPresenter);
    return previous;
}

int ShowMessageBox(const MessageBoxRequest& request) {
    MessageBoxPresenter presenter;
    {
        std::lock_guard lock(g_presenterMutex);
        presenter = g_presenter;
    }
    // The call runs on a copy outside the lock, so a slow presenter blocks nobody and one that
    // installs another presenter does not deadlock.
    return presenter(request);
}

int PrintingPresenter(const MessageBoxRequest& request) {
    std::fprintf(stderr, "%s\n", request.text.ToUtf8().c_str());
    // The low four bits select the buttons: MB_YESNO | MB_ICONQUESTION (0x24) masks to 0x04 and
    // answers IDYES; anything else answers IDOK.
    return (request.style & 0x0F) == MB_YESNO ? IDYES : IDOK;
}

} // namespace platform

int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
    platform::MessageBoxRequest request;
    request.text = text;
    request.caption = AfxGetApp() ? AfxGetApp()->m_strAppName : CString();
    request.style = type;
    request.plain = true;
    return platform::ShowMessageBox(request);
}

int BCGPMessageBox(CWnd* owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    BCGP_MSGBOXPARAMS params;
    params.pOwner = owner;
    params.lpszText = text;
    params.lpszCaption = caption;
    params.dwStyle = type;
    return BCGPMessageBoxIndirect(&params);
}

int BCGPMessageBoxIndirect(BCGP_MSGBOXPARAMS* params) {
    platform::MessageBoxRequest request;
    request.owner = params->pOwner;
    request.text = params->lpszText;
    request.caption = params->lpszCaption;
    request.style = params->dwStyle;
    // A local bool carries the state for the presenter; it is copied back even without a check
    // box, which turns any non-zero bIsChecked into TRUE.
    bool checked = params->bIsChecked != FALSE;
    if (params->bShowCheckBox) {
        request.checkBoxText = params->lpszCheckBoxText;
        request.checkBoxState = &checked;
    }
    const int answer = platform::ShowMessageBox(request);
    params->bIsChecked = checked ? TRUE : FALSE;
    return answer;
}
