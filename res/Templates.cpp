// The dialog templates and the menu of the program, in dialog units of the dialog font.
#include "ProgramResources.h"

#include "resource.h"

#include "platform/core/Types.h"

#include <optional>
#include <vector>

using platform::qt::ControlKind;
using platform::qt::ControlTemplate;
using platform::qt::DialogTemplate;
using platform::qt::IDC_STATIC;
using platform::qt::MenuItemTemplate;
using platform::qt::MenuTemplate;

namespace res {

namespace {

constexpr DWORD kShown = WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kPageStyle = WS_POPUP | WS_BORDER | WS_SYSMENU | DS_SETFONT | DS_FIXEDSYS;
constexpr const wchar_t* kFont = L"MS Shell Dlg";

struct Place {
    short x, y;
};

// Where a page has the buttons of the bottom row (each 55 x 18); a page without one leaves it empty.
struct BottomRow {
    Place help;
    std::optional<Place> home, back, next;
    int stopId;
    std::optional<Place> stop;
    Place close;
};

ControlTemplate Button(int id, const wchar_t* text, Place at, DWORD style = kShown) {
    return {ControlKind::PushButton, id, text, at.x, at.y, 55, 18, style};
}

// The frame every page shares: the banner, the caption buttons, then the page's own controls, then the
// bottom row.
std::vector<ControlTemplate> Page(const BottomRow& row, std::initializer_list<ControlTemplate> own) {
    std::vector<ControlTemplate> controls = {
        {ControlKind::Bitmap, IDC_STATIC, nullptr, 0, 0, 430, 40, WS_VISIBLE, IDB_BANNER},
        {ControlKind::OwnerDrawButton, IDC_MINIMIZE, nullptr, 393, 0, 18, 14, WS_VISIBLE},
        {ControlKind::OwnerDrawButton, IDC_CAPTION_CLOSE, nullptr, 411, 0, 18, 14, WS_VISIBLE},
    };
    controls.insert(controls.end(), own);
    controls.push_back(Button(IDC_HELP, L"Help", row.help));
    if (row.home)
        controls.push_back(Button(IDC_HOME, L"Home", *row.home));
    if (row.back)
        controls.push_back(Button(IDC_BACK, L"Back", *row.back));
    if (row.next)
        controls.push_back(Button(IDC_NEXT, L"Next", *row.next));
    if (row.stop)
        controls.push_back(Button(row.stopId, L"Stop", *row.stop, WS_TABSTOP));
    controls.push_back(Button(IDCANCEL, L"Close", row.close));
    return controls;
}

ControlTemplate KindRadio(int id, const wchar_t* text, short y, short width) {
    return {ControlKind::AutoRadioButton, id, text, 56, y, width, 10, kShown | WS_GROUP};
}

const std::vector<ControlTemplate> kArchiveKindPage =
    Page({{5, 248}, {}, {}, Place{309, 248}, 0, {}, {370, 248}},
         {
             {ControlKind::GroupBox, IDC_STATIC, L"Select file type", 25, 59, 381, 153, WS_VISIBLE},
             KindRadio(IDC_RADIO_ZIP, L"Zip", 85, 25),
             KindRadio(IDC_RADIO_RAR, L"Rar", 109, 25),
             KindRadio(IDC_RADIO_TAR, L"Tar", 137, 25),
             KindRadio(IDC_RADIO_TARGZ, L"Tar.GZ", 163, 38),
             KindRadio(IDC_RADIO_7ZIP, L"7zip", 185, 25),
         });

// The frames of the later pages; each page adds its own controls with its own work.

// The source: one archive (its path typed or browsed) or a list of archives. The byte range controls
// above stay hidden.
constexpr DWORD kRangeEdit = WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL;
const std::vector<ControlTemplate> kSourcePage = Page(
    {{5, 248}, {}, Place{249, 248}, Place{309, 248}, 0, {}, {370, 248}},
    {
        {ControlKind::Text, IDC_STATIC_RANGE_START, L"Starting Range\n(Bytes):", 25, 46, 55, 18, 0},
        {ControlKind::Edit, IDC_EDIT_RANGE_START, L"", 82, 49, 90, 12, kRangeEdit},
        {ControlKind::Text, IDC_STATIC_RANGE_END, L"End Range\n(Bytes):", 220, 46, 50, 18, 0},
        {ControlKind::Edit, IDC_EDIT_RANGE_END, L"", 272, 49, 90, 12, kRangeEdit},
        {ControlKind::GroupBox, IDC_STATIC, L"", 25, 72, 381, 70, WS_VISIBLE},
        {ControlKind::AutoRadioButton, IDC_RADIO_SINGLE_FILE, L"Select single file", 40, 88, 120, 10,
         kShown | WS_GROUP},
        {ControlKind::Edit, IDC_EDIT_FILE_PATH, L"", 40, 108, 300, 14, kShown | WS_BORDER | ES_AUTOHSCROLL},
        {ControlKind::PushButton, IDC_BROWSE, L"....", 345, 108, 40, 14, kShown},
        {ControlKind::GroupBox, IDC_STATIC, L"", 25, 155, 381, 50, WS_VISIBLE},
        {ControlKind::AutoRadioButton, IDC_RADIO_MULTIPLE_FILES, L"Select multiple files", 40, 175, 120, 10,
         kShown | WS_GROUP},
    });
// The file list page: its own buttons above the list, the path being added on the line of the file
// count, the progress bar below them, and the wait text in the bottom row. The process controls start
// hidden.
ControlTemplate ListButton(int id, const wchar_t* text, short x) {
    return {ControlKind::PushButton, id, text, x, 47, 72, 18, kShown};
}

const std::vector<ControlTemplate> kFileListPage = Page(
    {{5, 249}, Place{66, 249}, Place{250, 249}, Place{310, 249}, IDC_STOP, Place{309, 249}, {369, 249}},
    {
        ListButton(IDC_ADD_FILES, L"Add files", 8),
        ListButton(IDC_SEARCH_FILES, L"Search files", 86),
        ListButton(IDC_REMOVE_FILES, L"Remove files", 164),
        ListButton(IDC_REMOVE_ALL, L"Remove All", 242),
        {ControlKind::ListView, IDC_LIST_FILES, nullptr, 8, 70, 414, 138, kShown | WS_BORDER | LVS_REPORT},
        {ControlKind::Text, IDC_CURRENT_FILE, L"", 8, 213, 322, 9, 0},
        {ControlKind::Text, IDC_FILE_COUNT_LABEL, L"Number of files:", 334, 213, 56, 9, 0},
        {ControlKind::Text, IDC_FILE_COUNT, L"", 392, 213, 30, 9, 0},
        {ControlKind::Progress, IDC_LIST_PROGRESS, nullptr, 8, 228, 414, 10, WS_BORDER},
        {ControlKind::Text, IDC_LIST_WAIT, L"Please wait for running process...", 126, 253, 120, 9, 0},
    });
// The entries of one archive as its scan finds them, the progress, and their number once it is over.
const std::vector<ControlTemplate> kPreviewPage = Page(
    {{4, 248}, Place{63, 248}, Place{251, 248}, Place{311, 248}, IDC_STOP, Place{311, 248}, {370, 248}},
    {
        {ControlKind::ListView, IDC_LIST_ENTRIES, nullptr, 7, 50, 415, 180, kShown | WS_BORDER | LVS_REPORT},
        {ControlKind::Progress, IDC_PROGRESS, nullptr, 7, 235, 415, 10, WS_VISIBLE | WS_BORDER},
        {ControlKind::Text, IDC_STATIC_FILE_COUNT_LABEL, L"Total number of files found:", 9, 235, 90, 8,
         WS_VISIBLE},
        {ControlKind::Text, IDC_STATIC_FILE_COUNT, L"Static", 113, 235, 54, 11, WS_VISIBLE},
        {ControlKind::Text, IDC_STATIC_WAIT, L"Please wait while process is running..", 127, 251, 120, 8,
         WS_VISIBLE},
    });

// The save page: the destination, two bars with their texts, and Save, whose place Stop takes while a
// save runs.
const std::vector<ControlTemplate> kSavePage = Page(
    {{5, 248}, Place{65, 248}, Place{252, 248}, {}, IDC_SAVE_STOP, Place{311, 248}, {370, 248}},
    {
        {ControlKind::GroupBox, IDC_STATIC, L"Select destination path to save files", 10, 76, 409, 70,
         WS_VISIBLE},
        {ControlKind::AutoCheckBox, IDC_ORIGINAL_FOLDER, L"Save output files in original files folder", 17,
         93, 137, 10, kShown},
        {ControlKind::OwnerDrawButton, IDC_ORIGINAL_FOLDER_INFO, nullptr, 182, 90, 16, 16, WS_VISIBLE},
        {ControlKind::Edit, IDC_DESTINATION, L"", 18, 110, 359, 16, kShown | WS_BORDER | ES_AUTOHSCROLL},
        {ControlKind::PushButton, IDC_BROWSE_DESTINATION, L"....", 382, 109, 31, 18, kShown},
        {ControlKind::Text, IDC_SAVE_DONE, L"", 10, 153, 408, 20, WS_VISIBLE},
        {ControlKind::Progress, IDC_SAVE_PROGRESS_ARCHIVE, nullptr, 8, 179, 414, 10, WS_VISIBLE | WS_BORDER},
        {ControlKind::Text, IDC_SAVE_STATUS, L"", 9, 199, 412, 20, WS_VISIBLE},
        {ControlKind::Progress, IDC_SAVE_PROGRESS_ALL, nullptr, 8, 225, 414, 10, WS_VISIBLE | WS_BORDER},
        Button(IDC_SAVE, L"Save", {311, 248}),
        {ControlKind::Text, IDC_SAVE_WAIT, L"Please wait while process is running..", 127, 253, 120, 8,
         WS_VISIBLE},
    });

const ControlTemplate kAboutBox[] = {
    {ControlKind::Bitmap, IDC_STATIC, nullptr, 0, 0, 220, 124, WS_VISIBLE, IDB_ABOUT},
    {ControlKind::DefPushButton, IDOK, L"OK", 90, 98, 50, 14, kShown},
};

const DialogTemplate kDialogs[] = {
    {IDD_ABOUTBOX, 220, 124, kPageStyle, 0, kFont, 8, kAboutBox},
    {IDD_VANTREL_DIALOG, 430, 270, kPageStyle | WS_VISIBLE, WS_EX_APPWINDOW, kFont, 8, kArchiveKindPage},
    {IDD_FILE_SELECTION, 430, 270, kPageStyle, WS_EX_APPWINDOW, kFont, 8, kSourcePage},
    {IDD_MULTIPLE_FILES, 430, 270, kPageStyle, WS_EX_APPWINDOW, kFont, 8, kFileListPage},
    {IDD_FILE_PREVIEW, 430, 270, kPageStyle, WS_EX_APPWINDOW, kFont, 8, kPreviewPage},
    {IDD_SAVE_FILES, 430, 270, kPageStyle, WS_EX_APPWINDOW, kFont, 8, kSavePage},
};

const MenuItemTemplate kHelpMenuItems[] = {
    {ID_MENU_HELP, L"Help", L"Help for Software"},
    {ID_MENU_ABOUT, L"About", L"About Software"},
};

const MenuTemplate kMenus[] = {
    {IDR_MENU_HELP, L"Menu_Help", kHelpMenuItems},
};

} // namespace

const DialogTemplate* FindDialogTemplate(unsigned id) {
    for (const DialogTemplate& t : kDialogs)
        if (t.id == id)
            return &t;
    return nullptr;
}

const MenuTemplate* FindMenuTemplate(unsigned id) {
    for (const MenuTemplate& m : kMenus)
        if (m.id == id)
            return &m;
    return nullptr;
}

} // namespace res
