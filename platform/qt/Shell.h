// The shell's services the pages use: the file-open dialog, the folder browser, opening a file with
// the desktop's default program, and the small icons of file types. The dialogs may be asked for
// from any thread: the user-interface thread shows them while the asking thread waits.
#pragma once

#include "platform/core/CWnd.h"

#include <vector>

using HRESULT = long;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005L);

// COM needs no set-up here; the calls stay where the pages make them.
inline HRESULT CoInitialize(void*) {
    return S_OK;
}
inline void CoUninitialize() {}

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;

struct OPENFILENAMEW {
    DWORD Flags = 0;
    wchar_t* lpstrFile = nullptr; // the initial file name, when not empty
    DWORD nMaxFile = 0;
};

struct POSITION__;
using POSITION = POSITION__*;

class CFileDialog {
public:
    // The filter is in the bar format: "Zip File(s) (*.zip)|*.zip||".
    explicit CFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension = nullptr, LPCWSTR fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR filter = nullptr,
                         CWnd* parent = nullptr, DWORD structSize = 0, BOOL vistaStyle = TRUE);
    virtual ~CFileDialog() = default;

    // IDOK when the user chose, IDCANCEL otherwise.
    virtual INT_PTR DoModal();
    CString GetPathName() const;
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& position) const;

    OPENFILENAMEW m_ofn;

    // The bar format as Qt name filters ("Zip File(s) (*.zip)").
    static std::vector<CString> NameFilters(const CString& barFormat);

private:
    BOOL m_bOpenFileDialog;
    CString m_strDefExt;
    CString m_strFilter;
    CWnd* m_pParentWnd;
    std::vector<CString> m_chosen;
};

// The folder browser. Flags as the shell names them; the chosen folder comes back as an item list
// that SHGetPathFromIDListEx reads and the shell's allocator frees.
constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_EDITBOX = 0x0010;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;

struct ITEMIDLIST__;
using PIDLIST_ABSOLUTE = ITEMIDLIST__*;

struct BROWSEINFOW {
    HWND hwndOwner;
    PIDLIST_ABSOLUTE pidlRoot;
    wchar_t* pszDisplayName;
    LPCWSTR lpszTitle;
    UINT ulFlags;
    void* lpfn;
    LPARAM lParam;
    int iImage;
};

// Null when the user cancelled.
PIDLIST_ABSOLUTE SHBrowseForFolderW(const BROWSEINFOW* info);
// FALSE when the item has no file-system path or it does not fit in cchPath characters.
BOOL SHGetPathFromIDListEx(PIDLIST_ABSOLUTE item, wchar_t* path, DWORD cchPath, int flags);

struct IMalloc {
    virtual ~IMalloc() = default;
    virtual void Free(void* block);
    virtual unsigned long Release();
};
HRESULT SHGetMalloc(IMalloc** allocator);
void CoTaskMemFree(void* block);

// Opens a file with the desktop's default program ("open" is the only operation). Returns a value
// above 32 when the file was handed on.
INT_PTR ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                      int showCommand);

namespace platform::qt {

// The small icons of file types, shared by every list that shows them; the list never destroys it.
// They come from the desktop's icon theme.
HIMAGELIST SystemSmallImageList();
// The index in that list of the icon for a file of that name; only the name's extension counts, the
// file need not exist, and a name that ends in a separator gets the folder icon. Index 0 is the plain
// file icon. Any thread may ask.
int SystemIconIndex(LPCWSTR fileName);
// True when the desktop has an icon theme that holds the icons of file types. User-interface thread.
bool DesktopHasIconTheme();
// True when the name ends in a separator ('/' or '\\'): an archive names its folders so.
bool NamesAFolder(LPCWSTR name);

} // namespace platform::qt
