// The rows of a report list. Appended rows are in the list at once (counted, readable, selectable by
// index) but the view hears of them in batches, at most every kGatherDelay: a view lays out all its
// rows when told of new ones, so telling it row by row makes appending thousands of rows slow.
//
// The texts of all rows lie one after another in one store, and a row keeps where each of its texts
// lies, so that a row costs no allocation of its own. A text set again is stored anew; the old
// characters stay unused until the list is emptied. A byte of a file name that is not UTF-8 (an escape,
// U+DC80..U+DCFF) is stored as it is: the view shows U+FFFD for it, and the text read back by the
// program holds it as it was set. Internal to platform/qt.
#pragma once

#include "QtBridge.h"

#include <QAbstractTableModel>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace platform::qt {

class ListModel : public QAbstractTableModel {
public:
    struct Column {
        QString heading;
        int subItem;
    };
    struct TextRef {
        std::size_t at = 0;
        std::uint32_t length = 0;
        bool escapes = false; // holds a lone escape, which the view shows as U+FFFD
    };
    static constexpr std::size_t kKeptTexts = 4; // texts a row keeps in itself; more lie beside it
    struct Row {
        std::array<TextRef, kKeptTexts> texts{};
        std::vector<TextRef> moreTexts;
        int image = -1;
        LPARAM data = 0;
    };

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_announced; }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : std::max(1, static_cast<int>(m_columns.size()));
    }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int Count() const { return static_cast<int>(m_rows.size()); }

    int InsertColumn(int at, Column column);
    int InsertRow(int at, const wchar_t* text, int image, LPARAM data);
    bool SetText(int row, int sub, const wchar_t* text);
    // The text as the view shows it, and as the program set it.
    QString Text(int row, int sub) const { return Text(m_rows[static_cast<std::size_t>(row)], sub); }
    std::wstring WideText(int row, int sub) const;
    bool RemoveRow(int row);
    void Clear();
    // Tells the view of every row appended since it last heard.
    void Announce();

    HIMAGELIST m_images = nullptr;
    bool m_infoTips = false;

private:
    void AnnounceSoon();
    TextRef RefOf(const Row& row, int sub) const;
    QString Text(const Row& row, int sub) const;
    // Puts a text at the end of the store, as UTF-16.
    TextRef Store(const wchar_t* text);
    int SubItemOf(int column) const;
    int ColumnOf(int sub) const;

    std::vector<Column> m_columns;
    std::deque<Row> m_rows;        // grows without moving the rows it has
    std::vector<char16_t> m_store; // the texts of the rows
    int m_announced = 0;
    bool m_announceQueued = false;
};

} // namespace platform::qt
