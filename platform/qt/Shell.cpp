#include "Shell.h"

#include "FileChooser.h"
#include "QtBridge.h"
#include "QtString.h"
#include "UiThread.h"

#include "platform/core/NativePath.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMimeDatabase>
#include <QStyle>
#include <QUrl>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

struct ITEMIDLIST__ {
    CString path;
};

namespace {

QWidget* OwnerWidget(CWnd* given) {
    QWidget* widget = platform::qt::WidgetOf(given ? given : platform::qt::DefaultOwner());
    return widget ? widget->window() : nullptr;
}

} // namespace

// ---- file dialog -------------------------------------------------------------------------------

CFileDialog::CFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension, LPCWSTR fileName, DWORD flags,
                         LPCWSTR filter, CWnd* parent, DWORD, BOOL)
    : m_bOpenFileDialog(openFileDialog), m_strDefExt(defaultExtension), m_strFilter(filter),
      m_pParentWnd(parent) {
    m_ofn.Flags = flags;
    if (fileName && *fileName)
        m_chosen.emplace_back(fileName);
}

std::vector<CString> CFileDialog::NameFilters(const CString& barFormat) {
    std::vector<CString> parts;
    CString part;
    for (int i = 0; i < barFormat.GetLength(); ++i) {
        if (barFormat[i] == L'|') {
            parts.push_back(part);
            part.Empty();
        } else {
            part += barFormat[i];
        }
    }
    if (!part.IsEmpty())
        parts.push_back(part);
    std::vector<CString> filters;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].IsEmpty() && parts[i + 1].IsEmpty())
            break;
        CString patterns = parts[i + 1];
        patterns.Replace(L";", L" ");
        const CString suffix = L"(" + patterns + L")";
        // A description that already names its patterns keeps its text as it is.
        const CString& text = parts[i];
        filters.push_back(text.GetLength() >= suffix.GetLength() && text.Right(suffix.GetLength()) == suffix
                              ? text
                              : text + L" " + suffix);
    }
    return filters;
}

// Only open dialogs are asked for; the chooser lists names that are not UTF-8 too, and gives every
// chosen path back byte for byte.
INT_PTR CFileDialog::DoModal() {
    INT_PTR result = IDCANCEL;
    platform::qt::RunOnUiThread([&] {
        platform::qt::FileChooser dialog(OwnerWidget(m_pParentWnd), (m_ofn.Flags & OFN_ALLOWMULTISELECT)
                                                                        ? QFileDialog::ExistingFiles
                                                                        : QFileDialog::ExistingFile);
        QStringList filters;
        for (const CString& f : NameFilters(m_strFilter))
            filters << platform::qt::ToQString(f);
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
        if (!m_strDefExt.IsEmpty())
            dialog.setDefaultSuffix(platform::qt::ToQString(m_strDefExt));
        if (m_ofn.lpstrFile && m_ofn.lpstrFile[0])
            dialog.selectFile(platform::qt::ToQString(m_ofn.lpstrFile));
        else if (!m_chosen.empty())
            dialog.selectFile(platform::qt::ToQString(m_chosen.front()));
        dialog.setWindowModality(Qt::ApplicationModal);
        if (dialog.exec() != QDialog::Accepted)
            return;
        m_chosen.clear();
        for (const std::string& file : dialog.selectedPaths())
            m_chosen.push_back(platform::FromNativePath(file));
        result = IDOK;
    });
    return result;
}

CString CFileDialog::GetPathName() const {
    return m_chosen.empty() ? CString() : m_chosen.front();
}

POSITION CFileDialog::GetStartPosition() const {
    return m_chosen.empty() ? nullptr : reinterpret_cast<POSITION>(std::uintptr_t{1});
}

CString CFileDialog::GetNextPathName(POSITION& position) const {
    const auto index = reinterpret_cast<std::uintptr_t>(position) - 1;
    if (!position || index >= m_chosen.size()) {
        position = nullptr;
        return CString();
    }
    position = index + 1 < m_chosen.size() ? reinterpret_cast<POSITION>(index + 2) : nullptr;
    return m_chosen[index];
}

// ---- folder browser ----------------------------------------------------------------------------

PIDLIST_ABSOLUTE SHBrowseForFolderW(const BROWSEINFOW* info) {
    PIDLIST_ABSOLUTE item = nullptr;
    platform::qt::RunOnUiThread([&] {
        platform::qt::FileChooser dialog(OwnerWidget(info ? CWnd::FromHandle(info->hwndOwner) : nullptr),
                                         QFileDialog::Directory);
        if (info && info->lpszTitle)
            dialog.setWindowTitle(platform::qt::ToQString(info->lpszTitle));
        dialog.setWindowModality(Qt::ApplicationModal);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedPaths().empty())
            item = new ITEMIDLIST__{platform::FromNativePath(dialog.selectedPaths().front())};
    });
    return item;
}

BOOL SHGetPathFromIDListEx(PIDLIST_ABSOLUTE item, wchar_t* path, DWORD cchPath, int) {
    if (!item || !path || item->path.IsEmpty() || static_cast<DWORD>(item->path.GetLength()) >= cchPath)
        return FALSE;
    std::wmemcpy(path, item->path.GetString(), static_cast<std::size_t>(item->path.GetLength()) + 1);
    return TRUE;
}

void CoTaskMemFree(void* block) {
    delete static_cast<ITEMIDLIST__*>(block);
}

void IMalloc::Free(void* block) {
    CoTaskMemFree(block);
}

unsigned long IMalloc::Release() {
    return 1;
}

HRESULT SHGetMalloc(IMalloc** allocator) {
    static IMalloc shared;
    if (!allocator)
        return E_FAIL;
    *allocator = &shared;
    return S_OK;
}

// ---- opening files -------------------------------------------------------------------------------

INT_PTR ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR, LPCWSTR, int) {
    if (!file || (operation && CString(operation).CompareNoCase(L"open") != 0))
        return 0;
    bool opened = false;
    // From the path's bytes, so that a name that is not UTF-8 reaches the desktop as it is.
    const QByteArray path = QByteArray::fromStdString(platform::NativePath(file));
    const QUrl url = QUrl::fromEncoded("file://" + path.toPercentEncoding("/"));
    platform::qt::RunOnUiThread([&] { opened = QDesktopServices::openUrl(url); });
    return opened ? 42 : 2;
}

// ---- icons of file types -----------------------------------------------------------------------------

namespace platform::qt {

namespace {

std::mutex g_iconMutex;
std::map<std::wstring, int> g_iconIndex; // by extension, in lower case; folders by kFolderKey
// Stands for every folder in g_iconIndex: no extension holds a separator.
const std::wstring kFolderKey = L"/";

HIMAGELIST SystemList() {
    static HIMAGELIST__ list{QSize(16, 16), {}};
    if (list.images.empty())
        list.images.push_back(QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    return &list;
}

wchar_t LowerCase(wchar_t c) {
    if (c < 0x80)
        return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
    return static_cast<wchar_t>(QChar::toLower(static_cast<char32_t>(c)));
}

// The index of the icon for the extension; -1 when none is known yet.
int KnownIconIndex(const std::wstring& extension) {
    std::lock_guard lock(g_iconMutex);
    const auto it = g_iconIndex.find(extension);
    return it == g_iconIndex.end() ? -1 : it->second;
}

// User-interface thread: the index of the icon for the extension, found and loaded the first time.
int IconIndexOnUiThread(const std::wstring& extension) {
    if (const int known = KnownIconIndex(extension); known >= 0)
        return known;
    QIcon icon;
    if (extension == kFolderKey) {
        icon = QIcon::fromTheme(QStringLiteral("folder"));
    } else {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file") + ToQString(extension),
                                                               QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    }
    std::lock_guard lock(g_iconMutex);
    HIMAGELIST list = SystemList();
    const auto [it, added] = g_iconIndex.try_emplace(extension, 0);
    if (added && !icon.isNull()) {
        it->second = static_cast<int>(list->images.size());
        list->images.push_back(icon);
    }
    return it->second;
}

} // namespace

HIMAGELIST SystemSmallImageList() {
    std::lock_guard lock(g_iconMutex);
    return SystemList();
}

bool DesktopHasIconTheme() {
    return !QIcon::themeName().isEmpty() && QIcon::hasThemeIcon(QStringLiteral("text-x-generic"));
}

bool NamesAFolder(LPCWSTR name) {
    const std::wstring_view text = name ? name : L"";
    return !text.empty() && (text.back() == L'/' || text.back() == L'\\');
}

// As with the shell, only the extension counts: the name from its last dot on (a dot after its last
// separator, '/' or '\\'), case ignored; a name that ends in a separator is a folder's. Looking a type up is
// slow, so each extension is looked up once, on the user-interface thread, where its icon is loaded and the
// shared list grows (the lists read it there); a worker meeting an extension for the first time waits for
// that once. An extension's index never changes, so each thread also keeps the last few it met and asks
// nobody for them again.
int SystemIconIndex(LPCWSTR fileName) {
    const std::wstring_view name = fileName ? fileName : L"";
    std::wstring_view extension =
        NamesAFolder(fileName) ? std::wstring_view(kFolderKey) : std::wstring_view();
    for (std::size_t i = name.size(); extension.empty() && i-- > 0 && name[i] != L'/' && name[i] != L'\\';) {
        if (name[i] == L'.') {
            extension = name.substr(i);
            break;
        }
    }
    struct Met {
        std::wstring extension; // in lower case
        int index = -1;
    };
    thread_local std::array<Met, 8> met;
    thread_local std::size_t nextMet = 0;
    for (const Met& m : met) {
        if (m.index < 0 || m.extension.size() != extension.size())
            continue;
        std::size_t i = 0;
        while (i < extension.size() && LowerCase(extension[i]) == m.extension[i])
            ++i;
        if (i == extension.size())
            return m.index;
    }

    std::wstring key(extension);
    for (wchar_t& c : key)
        c = LowerCase(c);
    int index = KnownIconIndex(key);
    if (index < 0 && OnUiThread())
        index = IconIndexOnUiThread(key);
    else if (index < 0)
        RunOnUiThread([&] { index = IconIndexOnUiThread(key); });
    met[nextMet++ % met.size()] = {std::move(key), index};
    return index;
}

} // namespace platform::qt
