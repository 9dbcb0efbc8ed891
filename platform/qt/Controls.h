// The framework's control classes: thin objects that stand for a dialog's controls once DDX_Control
// has bound them, and talk to them by messages, so that a worker thread may call them too (the call
// runs on the user-interface thread while the worker waits). Image lists and menus are plain objects.
#pragma once

#include "platform/core/CWnd.h"

#include <memory>
#include <vector>

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int state) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(state)); }
};

class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)
};

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
};

class CProgressCtrl : public CWnd {
    DECLARE_DYNAMIC(CProgressCtrl)
public:
    void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    // Returns the previous position.
    int SetPos(int position) {
        return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position)));
    }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
};

class CBitmap {
public:
    BOOL LoadBitmap(UINT resourceId);
    UINT m_nResourceId = 0;
};

// A list of same-sized images; rows of a list control show them by index.
class CImageList {
public:
    CImageList() = default;
    ~CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    // Cuts the bitmap into images of the list's width; pixels of the mask colour show transparent.
    // Returns the index of the first image added, -1 on failure.
    int Add(CBitmap* bitmap, COLORREF mask);
    // Adds the icon (drawn at the list's size); returns its index, -1 on failure.
    int Add(HICON icon);
    int GetImageCount() const;
    BOOL DeleteImageList();
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }

    HIMAGELIST m_hImageList = nullptr;
};

// A list view in report view: columns, rows with an image and texts per column, selection.
class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)
public:
    int InsertColumn(int column, LPCWSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    int InsertItem(const LVITEMW* item);
    int InsertItem(int row, LPCWSTR text, int image = -1);
    BOOL SetItemText(int row, int subItem, LPCWSTR text);
    CString GetItemText(int row, int subItem) const;
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    BOOL DeleteItem(int row) {
        return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(row)));
    }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    BOOL EnsureVisible(int row, BOOL partialOK) {
        return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), partialOK));
    }
    // The next row after `start` (-1: from the top) with the flags (LVNI_SELECTED), or -1.
    int GetNextItem(int start, UINT flags) const {
        return static_cast<int>(
            SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), static_cast<LPARAM>(flags)));
    }
    UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
    BOOL SetItemState(int row, UINT state, UINT mask);
    UINT GetItemState(int row, UINT mask) const {
        return static_cast<UINT>(
            SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(row), static_cast<LPARAM>(mask)));
    }
    DWORD SetExtendedStyle(DWORD style) {
        return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
    }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    // The list shares the image list; it never destroys it.
    HIMAGELIST SetImageList(HIMAGELIST images, int which);
    HIMAGELIST SetImageList(CImageList* images, int which) {
        return SetImageList(images ? images->m_hImageList : nullptr, which);
    }
};

// A menu resource: one popup whose items carry command ids.
class CMenu {
public:
    CMenu() = default;
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL LoadMenu(UINT resourceId);
    // The popup at that position, owned by this menu; null when there is none.
    CMenu* GetSubMenu(int position);
    HMENU GetSafeHmenu() const { return m_hMenu; }
    BOOL DestroyMenu();

    HMENU m_hMenu = nullptr;

private:
    bool m_owned = false;
    std::vector<std::unique_ptr<CMenu>> m_popups;
};
