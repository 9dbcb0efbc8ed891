// A report list: columns, rows with an image and texts, selection, following a row, grid lines and
// info tips. Internal to platform/qt.
#pragma once

#include "ControlWindow.h"

#include <QTreeView>

namespace platform::qt {

class ListModel;
class GridDelegate;

class ListWindow : public ControlWindow {
public:
    ListWindow(QTreeView* view, int id, HWND dialog, bool singleSelection);

    LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    QTreeView* View() const { return static_cast<QTreeView*>(m_widget.data()); }

    LRESULT OnInsertColumn(WPARAM wParam, LPARAM lParam);
    LRESULT OnInsertItem(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetItemText(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetItemText(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetItemCount(WPARAM wParam, LPARAM lParam);
    LRESULT OnDeleteItem(WPARAM wParam, LPARAM lParam);
    LRESULT OnDeleteAllItems(WPARAM wParam, LPARAM lParam);
    LRESULT OnEnsureVisible(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetNextItem(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetSelectedCount(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetItemState(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetItemState(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetExtendedStyle(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetExtendedStyle(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetImageList(WPARAM wParam, LPARAM lParam);

    // Rows the view has not heard of yet are not selected.
    bool IsSelected(int row) const;
    void Select(int row, bool on);
    // Scrolling follows the last row asked for with the next batch of rows, so that appending thousands
    // of rows costs one scroll per batch, not one per row.
    void EnsureVisibleSoon(int row);

    ListModel* m_model;
    GridDelegate* m_delegate;
    DWORD m_exStyle = 0;
    int m_pendingRow = -1;
    bool m_scrollQueued = false;
};

} // namespace platform::qt
