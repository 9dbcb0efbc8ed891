// The framework's growable arrays, over std::vector.
#pragma once

#include "CString.h"

#include <vector>

// Keeps items in a std::vector and exposes them by int index. GetAt, ElementAt, SetAt and both
// operator[] go through vector::at, so an index outside 0..GetSize()-1 throws std::out_of_range.
// Add appends and returns the new item's index (the first Add gives 0). SetSize cuts or grows the
// array, with new items value-initialised, and iteration is read-only.
template <typename T> class CArray {
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    int Add(const T& item) {
        m_items.push_back(item);
        return GetSize() - 1;
    }
    const T& GetAt(int index) const { return m_items.at(static_cast<std::size_t>(index)); }
    T& ElementAt(int index) { return m_items.at(static_cast<std::size_t>(index)); }
    const T& operator[](int index) const { return GetAt(index); }
    T& operator[](int index) { return ElementAt(index); }
    void SetAt(int index, const T& item) { ElementAt(index) = item; }
    void RemoveAt(int index, int count = 1) {
        const auto first = m_items.begin() + index;
        m_items.erase(first, first + count);
    }
    void RemoveAll() { m_items.clear(); }
    void SetSize(int size) { m_items.resize(static_cast<std::size_t>(size)); }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<T> m_items;
};

using CStringArray = CArray<CString>;
