/*
 * Translates list-view messages into calls on a ListModel and on a QTreeView set up as a flat list
 * of rows. DefProc looks up each message's handler in a table and hands unlisted messages to
 * ControlWindow. Handlers that read or change the selection call Announce first, because the view
 * knows only announced rows. Deferred work, announcing appended rows and scrolling to a requested
 * row, runs on kGatherDelay timers, so a flood of inserts costs one view update per batch.
 */
#include "ListWindow.h"

#include "ListModel.h"
#include "QtString.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <cwchar>
#include <string>

namespace platform::qt {

// Draws the cell borders of a list with grid lines.
class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Set from LVS_EX_GRIDLINES by OnSetExtendedStyle; read on every paint.
    bool m_grid = false;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (!m_grid)
            return;
        // save and restore keep the changed pen from reaching the cells painted after this one.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        // Each cell draws only its bottom and right edges, so neighbouring cells together form the
        // grid without doubled lines.
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }
};

ListWindow::ListWindow(QTreeView* view, int id, HWND dialog, bool singleSelection)
    : ControlWindow(view, id, dialog), m_model(new ListModel), m_delegate(new GridDelegate(view)) {
    // Parented to the view, so the model is deleted along with it.
    m_model->setParent(view);
    view->setModel(m_model);
    view->setItemDelegate(m_delegate);
    // No root decoration and no expanding: the tree view shows flat rows.
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    // Equal row heights let the view skip measuring rows one by one, which matters with thousands
    // of rows.
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(singleSelection ? QAbstractItemView::SingleSelection
                                           : QAbstractItemView::ExtendedSelection);
    // Columns keep the widths LVCF_WIDTH gives them and cannot be reordered by the user.
    view->header()->setStretchLastSection(false);
    view->header()->setSectionsMovable(false);
}

// The messages of a scan's flood of entries come first.
LRESULT ListWindow::DefProc(UINT message, WPARAM wParam, LPARAM lParam) {
    static constexpr MessageHandler<ListWindow> kHandlers[] = {
        {LVM_INSERTITEMW, &ListWindow::OnInsertItem},
        {LVM_SETITEMTEXTW, &ListWindow::OnSetItemText},
        {LVM_GETITEMCOUNT, &ListWindow::OnGetItemCount},
        {LVM_ENSUREVISIBLE, &ListWindow::OnEnsureVisible},
        {LVM_GETITEMTEXTW, &ListWindow::OnGetItemText},
        {LVM_INSERTCOLUMNW, &ListWindow::OnInsertColumn},
        {LVM_DELETEITEM, &ListWindow::OnDeleteItem},
        {LVM_DELETEALLITEMS, &ListWindow::OnDeleteAllItems},
        {LVM_GETNEXTITEM, &ListWindow::OnGetNextItem},
        {LVM_GETSELECTEDCOUNT, &ListWindow::OnGetSelectedCount},
        {LVM_SETITEMSTATE, &ListWindow::OnSetItemState},
        {LVM_GETITEMSTATE, &ListWindow::OnGetItemState},
        {LVM_SETEXTENDEDLISTVIEWSTYLE, &ListWindow::OnSetExtendedStyle},
        {LVM_GETEXTENDEDLISTVIEWSTYLE, &ListWindow::OnGetExtendedStyle},
        {LVM_SETIMAGELIST, &ListWindow::OnSetImageList},
    };
    // Once the widget is gone, every message answers 0.
    if (!View())
        return 0;
    // The lambda is the fallback that hands other messages to ControlWindow::DefProc.
    return Dispatch(*this, kHandlers, message, wParam, lParam,
                    [&] { return ControlWindow::DefProc(message, wParam, lParam); });
}

LRESULT ListWindow::OnInsertColumn(WPARAM wParam, LPARAM lParam) {
    const auto* c = reinterpret_cast<const LVCOLUMNW*>(lParam);
    // Without LVCF_SUBITEM the column shows the sub-item numbered by the requested position, taken
    // before any clamping.
    const int at = m_model->InsertColumn(static_cast<int>(wParam),
                                         {(c->mask & LVCF_TEXT) ? ToQString(c->pszText) : QString(),
                                          (c->mask & LVCF_SUBITEM) ? c->iSubItem : static_cast<int>(wParam)});
    // The width goes to the position InsertColumn returned, which can differ from wParam after
    // clamping.
    if (c->mask & LVCF_WIDTH)
        View()->header()->resizeSection(at, c->cx);
    return at;
}

LRESULT ListWindow::OnInsertItem(WPARAM, LPARAM lParam) {
    const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
    const int at = m_model->InsertRow(item->iItem, (item->mask & LVIF_TEXT) ? item->pszText : nullptr,
                                      (item->mask & LVIF_IMAGE) ? item->iImage : -1,
                                      (item->mask & LVIF_PARAM) ? item->lParam : 0);
    // Select announces pending rows first, so a row appended just now can be selected at once.
    if ((item->mask & LVIF_STATE) && (item->stateMask & LVIS_SELECTED))
        Select(at, (item->state & LVIS_SELECTED) != 0);
    return at;
}

LRESULT ListWindow::OnSetItemText(WPARAM wParam, LPARAM lParam) {
    const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
    return m_model->SetText(static_cast<int>(wParam), item->iSubItem, item->pszText);
}

LRESULT ListWindow::OnGetItemText(WPARAM wParam, LPARAM lParam) {
    auto* item = reinterpret_cast<LVITEMW*>(lParam);
    const int row = static_cast<int>(wParam);
    if (!item->pszText || item->cchTextMax <= 0)
        return 0;
    const std::wstring text =
        row >= 0 && row < m_model->Count() ? m_model->WideText(row, item->iSubItem) : std::wstring();
    // At most cchTextMax - 1 characters plus a terminator: with cchTextMax 5 and text abcdefg,
    // abcd is written and 4 returned.
    const auto n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(item->cchTextMax - 1));
    std::wmemcpy(item->pszText, text.data(), n);
    item->pszText[n] = L'\0';
    return static_cast<LRESULT>(n);
}

// Counts every row, including those the view has not heard of yet.
LRESULT ListWindow::OnGetItemCount(WPARAM, LPARAM) {
    return m_model->Count();
}

LRESULT ListWindow::OnDeleteItem(WPARAM wParam, LPARAM) {
    return m_model->RemoveRow(static_cast<int>(wParam));
}

LRESULT ListWindow::OnDeleteAllItems(WPARAM, LPARAM) {
    m_model->Clear();
    return TRUE;
}

LRESULT ListWindow::OnEnsureVisible(WPARAM wParam, LPARAM) {
    EnsureVisibleSoon(static_cast<int>(wParam));
    return TRUE;
}

LRESULT ListWindow::OnGetNextItem(WPARAM wParam, LPARAM lParam) {
    const int start = static_cast<int>(wParam);
    // The search begins after wParam, so -1 begins at row 0; without LVNI_SELECTED the very next
    // row is the answer.
    for (int row = std::max(0, start + 1); row < m_model->Count(); ++row)
        if (!(lParam & LVNI_SELECTED) || IsSelected(row))
            return row;
    return -1;
}

LRESULT ListWindow::OnGetSelectedCount(WPARAM, LPARAM) {
    m_model->Announce();
    return View()->selectionModel()->selectedRows().size();
}

LRESULT ListWindow::OnSetItemState(WPARAM wParam, LPARAM lParam) {
    const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
    if (!(item->stateMask & LVIS_SELECTED))
        return TRUE;
    const int row = static_cast<int>(wParam);
    const bool on = (item->state & LVIS_SELECTED) != 0;
    // Announcing first lets select-all include rows appended but not yet known to the view.
    m_model->Announce();
    // Row -1 stands for every row.
    if (row == -1) {
        if (on)
            View()->selectAll();
        else
            View()->clearSelection();
    } else {
        Select(row, on);
    }
    return TRUE;
}

LRESULT ListWindow::OnGetItemState(WPARAM wParam, LPARAM lParam) {
    return (lParam & LVIS_SELECTED) && IsSelected(static_cast<int>(wParam)) ? LVIS_SELECTED : 0;
}

LRESULT ListWindow::OnSetExtendedStyle(WPARAM wParam, LPARAM lParam) {
    // A zero mask changes every bit: wParam 0 with lParam LVS_EX_GRIDLINES leaves grid lines as
    // the only style bit.
    const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
    const DWORD previous = m_exStyle;
    m_exStyle = (m_exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
    m_delegate->m_grid = (m_exStyle & LVS_EX_GRIDLINES) != 0;
    m_model->m_infoTips = (m_exStyle & LVS_EX_INFOTIP) != 0;
    // The viewport repaints so that grid lines and tooltips take effect at once.
    View()->viewport()->update();
    return previous;
}

LRESULT ListWindow::OnGetExtendedStyle(WPARAM, LPARAM) {
    return m_exStyle;
}

LRESULT ListWindow::OnSetImageList(WPARAM wParam, LPARAM lParam) {
    const HIMAGELIST previous = m_model->m_images;
    // Only the small image list is kept; other kinds change nothing, yet still return the current
    // small list.
    if (static_cast<int>(wParam) == LVSIL_SMALL) {
        m_model->m_images = reinterpret_cast<HIMAGELIST>(lParam);
        if (m_model->m_images)
            View()->setIconSize(m_model->m_images->size);
        View()->viewport()->update();
    }
    return reinterpret_cast<LRESULT>(previous);
}

// Compares against rowCount, not Count, so a pending row always reads as unselected.
bool ListWindow::IsSelected(int row) const {
    return row >= 0 && row < m_model->rowCount() &&
           View()->selectionModel()->isRowSelected(row, QModelIndex());
}

void ListWindow::Select(int row, bool on) {
    m_model->Announce();
    if (row < 0 || row >= m_model->rowCount())
        return;
    View()->selectionModel()->select(m_model->index(row, 0),
                                     (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                         QItemSelectionModel::Rows);
}

void ListWindow::EnsureVisibleSoon(int row) {
    // Each call replaces the target, so of many calls within one delay only the last row is
    // scrolled to.
    m_pendingRow = row;
    if (m_scrollQueued)
        return;
    m_scrollQueued = true;
    // The timer is bound to m_connections, so it does not fire after this object is gone.
    QTimer::singleShot(kGatherDelay, &m_connections, [this] {
        m_scrollQueued = false;
        QTreeView* view = View();
        // Announcing first makes a target row that was just appended exist in the view before
        // scrollTo.
        m_model->Announce();
        if (view && m_pendingRow >= 0 && m_pendingRow < m_model->rowCount())
            view->scrollTo(m_model->index(m_pendingRow, 0), QAbstractItemView::EnsureVisible);
    });
}

} // namespace platform::qt
