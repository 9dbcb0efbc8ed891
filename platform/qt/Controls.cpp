/*
 * Implements the framework control classes. The list control methods pack their arguments into
 * LVCOLUMNW or LVITEMW structures and send them as messages to the control's window. Bitmaps,
 * image lists and menus are plain objects built from the resource module. A CBitmap records only a
 * resource id that loads; an image list cuts that bitmap into cells of its own size; a menu copies
 * a menu template into an HMENU__ tree holding one popup.
 */
#include "Controls.h"

#include "QtBridge.h"
#include "Resources.h"

#include <QBitmap>
#include <QPixmap>

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)

// ---- bitmaps and image lists -------------------------------------------------------------------

BOOL CBitmap::LoadBitmap(UINT resourceId) {
    const auto* resources = AfxGetResourceModule();
    // The bitmap is loaded here only to check that it exists; just the id is kept, and Add loads
    // it again.
    if (!resources || resources->Bitmap(resourceId, {}).isNull())
        return FALSE;
    m_nResourceId = resourceId;
    return TRUE;
}

CImageList::~CImageList() {
    DeleteImageList();
}

BOOL CImageList::Create(int cx, int cy, UINT, int, int) {
    // A second Create before DeleteImageList fails, as does a zero or negative size.
    if (m_hImageList || cx <= 0 || cy <= 0)
        return FALSE;
    m_hImageList = new HIMAGELIST__{QSize(cx, cy), {}};
    return TRUE;
}

int CImageList::Add(CBitmap* bitmap, COLORREF mask) {
    const auto* resources = AfxGetResourceModule();
    if (!m_hImageList || !bitmap || !resources)
        return -1;
    QPixmap strip = resources->Bitmap(bitmap->m_nResourceId, {});
    if (strip.isNull())
        return -1;
    // COLORREF keeps red in the low byte, then green, then blue: 0x00FF00FF gives (255, 0, 255).
    const QColor maskColour(static_cast<int>(mask & 0xFF), static_cast<int>((mask >> 8) & 0xFF),
                            static_cast<int>((mask >> 16) & 0xFF));
    strip.setMask(strip.createMaskFromColor(maskColour, Qt::MaskInColor));
    const int first = GetImageCount();
    const QSize size = m_hImageList->size;
    // Cells of the list's width are cut from left to right, and a partial cell at the right edge
    // is dropped. A 50-pixel strip with 16-pixel cells gives three images, at x = 0, 16 and 32,
    // each no taller than the strip.
    for (int x = 0; x + size.width() <= strip.width(); x += size.width())
        m_hImageList->images.emplace_back(
            strip.copy(x, 0, size.width(), std::min(size.height(), strip.height())));
    // -1 when the strip is narrower than one cell.
    return GetImageCount() > first ? first : -1;
}

int CImageList::Add(HICON icon) {
    if (!m_hImageList || !icon || icon->icon.isNull())
        return -1;
    m_hImageList->images.push_back(icon->icon);
    return GetImageCount() - 1;
}

int CImageList::GetImageCount() const {
    return m_hImageList ? static_cast<int>(m_hImageList->images.size()) : 0;
}

BOOL CImageList::DeleteImageList() {
    if (!m_hImageList)
        return FALSE;
    delete m_hImageList;
    m_hImageList = nullptr;
    return TRUE;
}

// ---- list controls -----------------------------------------------------------------------------

int CListCtrl::InsertColumn(int column, LPCWSTR heading, int format, int width, int subItem) {
    LVCOLUMNW c{};
    c.mask = LVCF_FMT | LVCF_TEXT;
    c.fmt = format;
    c.pszText = const_cast<wchar_t*>(heading ? heading : L"");
    // A negative width or subItem leaves that field unset and its mask bit off.
    if (width >= 0) {
        c.mask |= LVCF_WIDTH;
        c.cx = width;
    }
    if (subItem >= 0) {
        c.mask |= LVCF_SUBITEM;
        c.iSubItem = subItem;
    }
    return static_cast<int>(
        SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c)));
}

int CListCtrl::InsertItem(const LVITEMW* item) {
    return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item)));
}

int CListCtrl::InsertItem(int row, LPCWSTR text, int image) {
    LVITEMW item{};
    // The image flag is set only for a non-negative image index.
    item.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0u);
    item.iItem = row;
    item.pszText = const_cast<wchar_t*>(text ? text : L"");
    item.iImage = image;
    return InsertItem(&item);
}

BOOL CListCtrl::SetItemText(int row, int subItem, LPCWSTR text) {
    LVITEMW item{};
    item.iSubItem = subItem;
    item.pszText = const_cast<wchar_t*>(text ? text : L"");
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
}

CString CListCtrl::GetItemText(int row, int subItem) const {
    // Grows the buffer until the text fits.
    for (int size = 256;; size *= 4) {
        std::wstring buffer(static_cast<std::size_t>(size), L'\0');
        LVITEMW item{};
        item.iSubItem = subItem;
        item.pszText = buffer.data();
        item.cchTextMax = size;
        const auto n = static_cast<int>(
            SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
        if (n < size - 1 || size > (1 << 24)) {
            // A negative count gives an empty string.
            buffer.resize(static_cast<std::size_t>(n > 0 ? n : 0));
            return CString(std::move(buffer));
        }
    }
}

BOOL CListCtrl::SetItemState(int row, UINT state, UINT mask) {
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
}

HIMAGELIST CListCtrl::SetImageList(HIMAGELIST images, int which) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(images)));
}

// ---- menus -------------------------------------------------------------------------------------

CMenu::~CMenu() {
    DestroyMenu();
}

BOOL CMenu::LoadMenu(UINT resourceId) {
    const auto* resources = AfxGetResourceModule();
    const platform::qt::MenuTemplate* t = resources ? resources->FindMenu(resourceId) : nullptr;
    // Also fails when this menu already holds one.
    if (!t || m_hMenu)
        return FALSE;
    // The root gets a single child, the popup, so GetSubMenu(0) is that popup; each item is a leaf
    // carrying text, command id and prompt.
    auto popup = std::make_unique<HMENU__>();
    popup->text = t->popupText;
    for (const platform::qt::MenuItemTemplate& i : t->items)
        popup->items.push_back(
            std::make_unique<HMENU__>(HMENU__{i.text, i.id, i.prompt ? i.prompt : L"", {}}));
    m_hMenu = new HMENU__;
    m_hMenu->items.push_back(std::move(popup));
    m_owned = true;
    return TRUE;
}

CMenu* CMenu::GetSubMenu(int position) {
    if (!m_hMenu || position < 0 || position >= static_cast<int>(m_hMenu->items.size()))
        return nullptr;
    HMENU sub = m_hMenu->items[static_cast<std::size_t>(position)].get();
    // Repeated calls for the same position return the same wrapper; wrappers are not owners, so
    // they never delete the handle.
    for (const auto& popup : m_popups)
        if (popup->m_hMenu == sub)
            return popup.get();
    m_popups.push_back(std::make_unique<CMenu>());
    m_popups.back()->m_hMenu = sub;
    return m_popups.back().get();
}

BOOL CMenu::DestroyMenu() {
    if (!m_hMenu)
        return FALSE;
    // Wrappers go first; deleting the owned root frees the whole tree, since children are held by
    // unique_ptr.
    m_popups.clear();
    // A wrapper from GetSubMenu only forgets its handle.
    if (m_owned)
        delete m_hMenu;
    m_hMenu = nullptr;
    m_owned = false;
    return TRUE;
}
