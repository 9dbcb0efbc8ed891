/*
 * Implements the report list's model: rows sit in a deque, their texts in one shared UTF-16 store,
 * and each Row holds TextRefs (offset, length, escape flag) into that store. Store encodes a wide
 * text into the store, Text decodes it for the view and WideText decodes it for the program.
 * Appended rows count at once but reach the view only through AnnounceSoon and Announce, so
 * m_announced can lag behind Count. Inserts and removals anywhere else call Announce first so that
 * the two agree again.
 */
#include "ListModel.h"

#include "ControlWindow.h"

#include <QTimer>
#include <cstdint>

namespace platform::qt {

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_announced)
        return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    const int sub = SubItemOf(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return Text(row, sub);
    case Qt::ToolTipRole:
        return m_infoTips ? Text(row, sub) : QVariant();
    case Qt::DecorationRole:
        // Only sub-item 0 carries the row's image, and only when its index lies inside the
        // attached list; -1 means no image.
        if (sub == 0 && m_images && row.image >= 0 &&
            static_cast<std::size_t>(row.image) < m_images->images.size())
            return m_images->images[static_cast<std::size_t>(row.image)];
        return {};
    default:
        return {};
    }
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole &&
        section < static_cast<int>(m_columns.size()))
        return m_columns[static_cast<std::size_t>(section)].heading;
    return {};
}

int ListModel::InsertColumn(int at, Column column) {
    // Out-of-range positions are clamped: with 3 columns, at = 10 appends at 3 and at = -1 inserts
    // at 0.
    at = std::clamp(at, 0, static_cast<int>(m_columns.size()));
    // With no column yet the view shows one placeholder column, which the first column replaces.
    if (m_columns.empty()) {
        m_columns.push_back(std::move(column));
        // columnCount already answered 1 for the placeholder, so the view is told of a changed
        // heading, not of an inserted column.
        emit headerDataChanged(Qt::Horizontal, 0, 0);
        return 0;
    }
    beginInsertColumns({}, at, at);
    m_columns.insert(m_columns.begin() + at, std::move(column));
    endInsertColumns();
    return at;
}

int ListModel::InsertRow(int at, const wchar_t* text, int image, LPARAM data) {
    Row row;
    row.texts[0] = Store(text);
    row.image = image;
    row.data = data;
    // An append at or past the end is only queued, so appends within one kGatherDelay reach the
    // view as one insert.
    at = std::clamp(at, 0, Count());
    if (at == Count()) {
        m_rows.push_back(std::move(row));
        AnnounceSoon();
        return at;
    }
    // Pending appends are announced first so that `at` indexes rows the view already has; the
    // increment below keeps m_announced equal to Count.
    Announce();
    beginInsertRows({}, at, at);
    m_rows.insert(m_rows.begin() + at, std::move(row));
    ++m_announced;
    endInsertRows();
    return at;
}

bool ListModel::SetText(int row, int sub, const wchar_t* text) {
    if (row < 0 || row >= Count() || sub < 0)
        return false;
    Row& r = m_rows[static_cast<std::size_t>(row)];
    const auto s = static_cast<std::size_t>(sub);
    // Sub-items 0 to 3 go into the row itself; sub-item 6, say, grows moreTexts to 3 entries and
    // takes index 2.
    if (s < kKeptTexts) {
        r.texts[s] = Store(text);
    } else {
        if (r.moreTexts.size() <= s - kKeptTexts)
            r.moreTexts.resize(s - kKeptTexts + 1);
        r.moreTexts[s - kKeptTexts] = Store(text);
    }
    // A sub-item no column shows, or a row the view has not heard of, needs no signal: its text is
    // read when the row is announced.
    const int column = ColumnOf(sub);
    if (column >= 0 && row < m_announced)
        emit dataChanged(index(row, column), index(row, column));
    return true;
}

bool ListModel::RemoveRow(int row) {
    if (row < 0 || row >= Count())
        return false;
    // Announcing first lets the removed row be one still pending and keeps m_announced equal to
    // Count after the decrement.
    Announce();
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    --m_announced;
    endRemoveRows();
    return true;
}

void ListModel::Clear() {
    beginResetModel();
    m_rows.clear();
    m_store.clear();
    m_announced = 0;
    endResetModel();
}

void ListModel::Announce() {
    if (m_announced >= Count())
        return;
    // Example: with 3 rows announced and 7 in the list, the view hears of rows 3 to 6 in one
    // insert.
    beginInsertRows({}, m_announced, Count() - 1);
    m_announced = Count();
    endInsertRows();
}

void ListModel::AnnounceSoon() {
    if (m_announceQueued)
        return;
    m_announceQueued = true;
    QTimer::singleShot(kGatherDelay, this, [this] {
        m_announceQueued = false;
        Announce();
    });
}

ListModel::TextRef ListModel::RefOf(const Row& row, int sub) const {
    if (sub < 0)
        return {};
    const auto s = static_cast<std::size_t>(sub);
    return s < kKeptTexts                          ? row.texts[s]
           : s - kKeptTexts < row.moreTexts.size() ? row.moreTexts[s - kKeptTexts]
                                                   : TextRef{};
}

namespace {

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit < 0xDC00;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit < 0xE000;
}

} // namespace

QString ListModel::Text(const Row& row, int sub) const {
    const TextRef ref = RefOf(row, sub);
    QString text(reinterpret_cast<const QChar*>(m_store.data() + ref.at), static_cast<qsizetype>(ref.length));
    // Store leaves lone surrogates only for escapes, so only flagged texts are scanned; each low
    // surrogate with no high one before it becomes U+FFFD in this copy, and the store keeps the
    // escape.
    if (ref.escapes) {
        char16_t* units = reinterpret_cast<char16_t*>(text.data());
        for (qsizetype i = 0; i < text.size(); ++i)
            if (IsLowSurrogate(units[i]) && (i == 0 || !IsHighSurrogate(units[i - 1])))
                units[i] = u'\uFFFD';
    }
    return text;
}

std::wstring ListModel::WideText(int row, int sub) const {
    const TextRef ref = RefOf(m_rows[static_cast<std::size_t>(row)], sub);
    const char16_t* units = m_store.data() + ref.at;
    std::wstring text;
    text.reserve(ref.length);
    for (std::size_t i = 0; i < ref.length; ++i) {
        // A pair becomes one code point again: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600.
        if (IsHighSurrogate(units[i]) && i + 1 < ref.length && IsLowSurrogate(units[i + 1])) {
            text += static_cast<wchar_t>(0x10000 + ((units[i] - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            text += static_cast<wchar_t>(units[i]); // a lone escape stays as it was stored
        }
    }
    return text;
}

ListModel::TextRef ListModel::Store(const wchar_t* text) {
    TextRef ref{m_store.size(), 0, false};
    for (const wchar_t* p = text; p && *p; ++p) {
        const auto c = static_cast<std::uint32_t>(*p);
        // Example: U+1F600 minus 0x10000 is 0xF600, stored as 0xD800 + 0x3D = 0xD83D and 0xDC00 +
        // 0x200 = 0xDE00.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            m_store.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            m_store.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else if (CString::IsEscapedByte(*p)) {
            // An escape is kept as its one unit and flags the reference, so Text can hide it and
            // WideText can hand it back.
            m_store.push_back(static_cast<char16_t>(c));
            ref.escapes = true;
        } else {
            // Values past U+10FFFF and every other surrogate become U+FFFD, so lone surrogates in
            // the store come only from escapes.
            m_store.push_back(c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) ? u'\uFFFD'
                                                                          : static_cast<char16_t>(c));
        }
    }
    ref.length = static_cast<std::uint32_t>(m_store.size() - ref.at);
    return ref;
}

int ListModel::SubItemOf(int column) const {
    return column < static_cast<int>(m_columns.size()) ? m_columns[static_cast<std::size_t>(column)].subItem
                                                       : column;
}

int ListModel::ColumnOf(int sub) const {
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        if (m_columns[c].subItem == sub)
            return static_cast<int>(c);
    // With no columns the placeholder column 0 shows sub-item 0; otherwise -1 means no column
    // shows the sub-item.
    return m_columns.empty() && sub == 0 ? 0 : -1;
}

} // namespace platform::qt
