// How the file list page fills its list: "Add files" and "Search files" each run a worker thread that
// opens its own dialog first, and only once the user has confirmed a choice sets the busy flag, shows
// the process controls and adds the paths one by one.
#include "MultipleFilesDlg.h"

#include "engines/ArchiveKinds.h"
#include "platform/core/FileFind.h"
#include "platform/core/FileSystem.h"
#include "platform/qt/Shell.h"

#include <vector>

namespace {

// What files of each archive kind look like to this page: the extension that the search compares and
// the file dialog's default extension, and the file dialog's filter.
struct KindFiles {
    LPCWSTR extension;
    LPCWSTR filter;
};

KindFiles FilesOf(int kind) {
    if (const ArchiveKind* row = FindArchiveKind(kind))
        return {row->extension, row->fileListFilter};
    return {L"", nullptr};
}

// The file dialog's name buffer, in characters.
constexpr DWORD kNameBufferSize = 26101;

constexpr wchar_t kNotValidText[] = L"Selected file is not valid.";

} // namespace

void CTandryMultipleFilesDlg::ShowRunning() {
    m_btnStop.ShowWindow(SW_SHOW);
    m_btnNext.ShowWindow(SW_HIDE);
    m_staticWait.ShowWindow(SW_SHOW);
    m_staticFileCountLabel.ShowWindow(SW_HIDE);
    m_staticFileCount.ShowWindow(SW_HIDE);
    m_staticCurrentFile.ShowWindow(SW_SHOW);
    m_progress.ShowWindow(SW_SHOW);
}

void CTandryMultipleFilesDlg::ShowIdle() {
    m_btnStop.ShowWindow(SW_HIDE);
    m_btnNext.ShowWindow(SW_SHOW);
    m_staticWait.ShowWindow(SW_HIDE);
    m_staticCurrentFile.ShowWindow(SW_HIDE);
    UpdateFileCount();
}

UINT CTandryMultipleFilesDlg::AddFilesThreadProc(void* pParam) {
    auto* page = static_cast<CTandryMultipleFilesDlg*>(pParam);
    CVantrelApp* app = VantrelApp();
    const KindFiles files = FilesOf(page->m_nArchiveType);
    CoInitialize(nullptr);

    // The dialog opens with an empty name box, over the page: the page is named as its owner rather than
    // left to whichever window happens to be active (the main window is hidden behind the later pages).
    std::vector<wchar_t> names(kNameBufferSize, L'\0');
    CFileDialog dialog(TRUE, files.extension, nullptr, OFN_ALLOWMULTISELECT, files.filter, page);
    dialog.m_ofn.lpstrFile = names.data();
    dialog.m_ofn.nMaxFile = kNameBufferSize;
    if (dialog.DoModal() == IDOK) {
        app->m_bRunning = 1;
        page->ShowRunning();

        int count = 0;
        for (POSITION pos = dialog.GetStartPosition(); pos;) {
            dialog.GetNextPathName(pos);
            ++count;
        }
        page->m_progress.SetRange32(0, count);
        page->m_progress.SetPos(0);

        bool doNotShowAgain = false;
        int position = 0;
        for (POSITION pos = dialog.GetStartPosition(); pos;) {
            const CString path = dialog.GetNextPathName(pos);
            if (!page->AddOnePath(path, ++position, doNotShowAgain, false))
                break;
        }
        page->m_progress.SetPos(count);
    }

    CoUninitialize();
    app->m_bRunning = 0;
    page->m_progress.ShowWindow(SW_HIDE);
    page->m_progress.SetPos(0);
    page->ShowIdle();
    return 1;
}

UINT CTandryMultipleFilesDlg::SearchFilesThreadProc(void* pParam) {
    auto* page = static_cast<CTandryMultipleFilesDlg*>(pParam);
    CVantrelApp* app = VantrelApp();
    CoInitialize(nullptr);
    IMalloc* allocator = nullptr;
    if (SHGetMalloc(&allocator) != S_OK) {
        CoUninitialize();
        return 1;
    }

    BROWSEINFOW info{};
    info.hwndOwner = page->m_hWnd;
    info.lpszTitle = L"Select folder to search file(s)";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    wchar_t chosen[MAX_PATH] = {};
    CString folder;
    if (item && SHGetPathFromIDListEx(item, chosen, MAX_PATH, 0))
        folder = CString(chosen).Trim();

    // Cancelled, or not a folder: the page stays as it was.
    if (PathIsDirectoryW(folder)) {
        app->m_bRunning = 1;
        page->ShowRunning();
        page->m_progress.SetPos(0);

        const int found = page->SearchFolder(folder, FilesOf(page->m_nArchiveType).extension);
        const int count = page->m_arrFoundFiles.GetSize();
        page->m_progress.SetRange32(0, count);
        bool doNotShowAgain = false;
        for (int k = 0; k < count; ++k)
            if (!page->AddOnePath(page->m_arrFoundFiles[k], k + 1, doNotShowAgain, true))
                break;

        app->m_bRunning = 0;
        page->m_progress.SetPos(found);
        page->m_progress.ShowWindow(SW_HIDE);
        page->ShowIdle();
    }

    if (item)
        allocator->Free(item);
    allocator->Release();
    CoUninitialize();
    return 1;
}

int CTandryMultipleFilesDlg::SearchFolder(CString strFolder, CString strExtension) {
    m_enteredFolders.clear();
    m_foundFiles.clear();
    SearchOneFolder(strFolder, strExtension);
    return m_nFoundFiles;
}

// Depth first, in the order the file system lists each folder. A folder is entered only the first time
// the search meets it, by whichever path, so a link back to an ancestor ends at once and a folder linked
// from two places is searched once; a file met again through a link is not found again. A pattern that
// grows to MAX_PATH characters is refused, which bounds the depth; a folder that cannot be read yields
// nothing.
void CTandryMultipleFilesDlg::SearchOneFolder(const CString& folder, const CString& extension) {
    const std::optional<platform::FileIdentity> self = platform::IdentityOf(folder);
    if (!self || !m_enteredFolders.insert(*self).second || platform::IsKernelVirtualFolder(folder))
        return;
    CFileFind finder;
    try {
        BOOL more = finder.FindFile(platform::JoinPath(folder, L"*.*"));
        while (more && VantrelApp()->m_bRunning != 0) {
            more = finder.FindNextFile();
            if (finder.IsDirectory()) {
                if (!finder.IsDots())
                    SearchOneFolder(platform::JoinPath(folder, finder.GetFileName()), extension);
                continue;
            }
            const CString name = finder.GetFileName();
            const int dot = name.ReverseFind(L'.');
            if (dot < 0 || name.Mid(dot + 1).CompareNoCase(extension) != 0)
                continue;
            const CString path = finder.GetFilePath();
            if (const auto file = platform::IdentityOf(path); file && !m_foundFiles.insert(*file).second)
                continue;
            m_arrFoundFiles.Add(path);
            ++m_nFoundFiles;
        }
    } catch (...) {
        // This folder ends here; what it found so far stays.
    }
    finder.Close();
}

BOOL CTandryMultipleFilesDlg::IsNotInList(CString strPath) {
    return m_listedPaths.count(strPath.Str()) == 0 ? TRUE : FALSE;
}

bool CTandryMultipleFilesDlg::AddOnePath(const CString& path, int position, bool& doNotShowAgain,
                                         bool pathInMissingNotice) {
    if (!IsNotInList(path)) {
        if (doNotShowAgain)
            return true;
        const CString text = path + L"already exist in the list.";
        BCGP_MSGBOXPARAMS notice;
        notice.pOwner = this; // over the page, like the dialog of the run
        notice.lpszText = text;
        notice.lpszCaption = kAppTitle;
        notice.dwStyle = MB_OK | MB_ICONINFORMATION;
        notice.bShowCheckBox = TRUE;
        notice.lpszCheckBoxText = L"Do not show again";
        notice.bIsChecked = FALSE;
        if (BCGPMessageBoxIndirect(&notice) == IDOK && notice.bIsChecked)
            doNotShowAgain = true;
        return true;
    }
    if (VantrelApp()->m_bRunning == 0)
        return false;
    if (_waccess(path, 0) != 0) {
        const CString text = pathInMissingNotice ? path + kNotValidText : CString(kNotValidText);
        Inform(text);
        return true;
    }

    LVITEMW row{};
    row.mask = LVIF_TEXT | LVIF_IMAGE;
    row.iItem = m_listFiles.GetItemCount();
    row.iSubItem = 0;
    row.pszText = const_cast<wchar_t*>(path.GetString());
    row.iImage = 0;
    const int index = m_listFiles.InsertItem(&row);
    m_listedPaths.insert(path.Str());
    m_progress.SetPos(position);
    m_staticCurrentFile.SetWindowText(path);
    m_listFiles.EnsureVisible(index, FALSE);
    return true;
}
