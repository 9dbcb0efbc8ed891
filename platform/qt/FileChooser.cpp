/*
 * A file and folder chooser that keeps each entry's name as the file system's bytes, and shows it
 * through Shown so that names which are not UTF-8 can still be seen and picked. List fills the
 * tree from m_folder and forgets any earlier choice. Selecting rows puts their text into the name
 * box and remembers their bytes in m_chosenNames and m_chosenText. When accept runs, selectedPaths
 * uses those bytes while the box still holds exactly that text, and otherwise resolves the typed
 * names one level at a time. After construction, every change of folder goes through setDirectory,
 * which empties the name box and lists again.
 */
#include "FileChooser.h"

#include "QtString.h"

#include "platform/core/FileSystem.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NativePath.h"
#include "platform/core/Paths.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileIconProvider>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <fnmatch.h>

namespace platform::qt {

namespace {

// Both roles sit on column 0 of each row. The shown text may carry U+FFFD, so paths are always
// built from the bytes kept under kNameRole.
constexpr int kNameRole = Qt::UserRole;       // the entry's name as the file system has it
constexpr int kFolderRole = Qt::UserRole + 1; // a folder, or a link to one

// Two different byte names can show the same text, which is why ResolveLevel and the sort in List
// fall back to the bytes.
QString Shown(const std::string& native) {
    return ToQString(FromNativePath(native));
}

std::string Native(const QString& typed) {
    return NativePath(FromQString(typed));
}

// Access mode 0 tests only that the path exists.
bool Exists(const std::string& native) {
    return _waccess(FromNativePath(native), 0) == 0;
}

bool IsFolder(const std::string& native) {
    return PathIsDirectoryW(FromNativePath(native)) != FALSE;
}

// The name box's text as the names it holds: each name in quotes when there are quotes, else the
// whole text as one name, as it was typed.
QStringList TypedNames(const QString& text) {
    // Without quotes, the whole text is one name even when it has spaces: "a b.zip" gives ["a
    // b.zip"]. Empty text gives no names.
    if (!text.contains(QLatin1Char('"')))
        return text.isEmpty() ? QStringList() : QStringList{text};
    QStringList names;
    // After splitting on quotes, the odd parts are the quoted ones. For "\"a.zip\" \"b.zip\"" the
    // parts are ["", "a.zip", " ", "b.zip", ""], so indexes 1 and 3 give a.zip and b.zip. Text
    // outside the quotes and empty quotes are dropped.
    const QStringList parts = text.split(QLatin1Char('"'));
    for (qsizetype i = 1; i < parts.size(); i += 2)
        if (!parts[i].isEmpty())
            names << parts[i];
    return names;
}

// One level of a typed path, in a folder, to the bytes of a name there. A name typed as it is written
// is itself; a name that shows U+FFFD where its bytes are not UTF-8 is the one entry that shows so.
std::string ResolveLevel(const std::string& folder, const QString& level) {
    const std::string typed = Native(level);
    // The typed bytes are kept when the level has no U+FFFD, or when that path already exists, so
    // a name typed as written never needs the folder to be listed.
    if (!level.contains(QChar(QChar::ReplacementCharacter)) || Exists(JoinPath(folder, typed)))
        return typed;
    // Only a single entry that shows the same text is taken. With no match, or several different
    // byte names that show alike, the typed bytes are returned unchanged.
    std::vector<std::string> shownAlike;
    for (const FolderEntry& entry : ListFolder(folder))
        if (Shown(entry.name) == level)
            shownAlike.push_back(entry.name);
    return shownAlike.size() == 1 ? shownAlike.front() : typed;
}

} // namespace

FileChooser::FileChooser(QWidget* parent, QFileDialog::FileMode mode)
    : QDialog(parent), m_mode(mode), m_folder(NativePath(HomeFolder())) {
    // Folder mode changes the title, the OK label and the hidden type row, and makes List leave
    // out every file.
    const bool folders = m_mode == QFileDialog::Directory;
    setWindowTitle(folders ? tr("Choose a folder") : tr("Open"));
    setSizeGripEnabled(true);
    resize(640, 420);

    m_lookIn = new QLineEdit(this);
    m_lookIn->setObjectName(QStringLiteral("lookInEdit"));
    // Lets eventFilter take Return in the folder box before the dialog's default button can
    // accept.
    m_lookIn->installEventFilter(this);
    auto* up = new QToolButton(this);
    up->setObjectName(QStringLiteral("toParentButton"));
    up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    up->setToolTip(tr("Parent folder"));
    auto* home = new QToolButton(this);
    home->setObjectName(QStringLiteral("homeButton"));
    home->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    home->setToolTip(tr("Home folder"));

    m_entries = new QTreeWidget(this);
    m_entries->setObjectName(QStringLiteral("entryList"));
    m_entries->setHeaderLabels({tr("Name"), tr("Size"), tr("Date Modified")});
    m_entries->setRootIsDecorated(false);
    m_entries->setUniformRowHeights(true);
    // Several rows can be chosen only in ExistingFiles mode.
    m_entries->setSelectionMode(m_mode == QFileDialog::ExistingFiles ? QAbstractItemView::ExtendedSelection
                                                                     : QAbstractItemView::SingleSelection);
    m_entries->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_entries->header()->setStretchLastSection(false);

    m_nameBox = new QLineEdit(this);
    m_nameBox->setObjectName(QStringLiteral("fileNameEdit"));
    m_types = new QComboBox(this);
    m_types->setObjectName(QStringLiteral("fileTypeCombo"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(folders ? tr("Choose") : tr("Open"));

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Look in:"), this));
    top->addWidget(m_lookIn, 1);
    top->addWidget(up);
    top->addWidget(home);
    auto* bottom = new QGridLayout;
    bottom->addWidget(new QLabel(folders ? tr("Folder:") : tr("File name:"), this), 0, 0);
    bottom->addWidget(m_nameBox, 0, 1);
    auto* typesLabel = new QLabel(tr("Files of type:"), this);
    bottom->addWidget(typesLabel, 1, 0);
    bottom->addWidget(m_types, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_entries, 1);
    layout->addLayout(bottom);
    layout->addWidget(buttons);
    typesLabel->setVisible(!folders);
    m_types->setVisible(!folders);

    connect(up, &QToolButton::clicked, this, [this] { setDirectory(FolderOf(m_folder)); });
    connect(home, &QToolButton::clicked, this, [this] { setDirectory(NativePath(HomeFolder())); });
    // List blocks this signal while it rebuilds the rows, so clearing the tree does not rewrite
    // the name box.
    connect(m_entries, &QTreeWidget::itemSelectionChanged, this, [this] { ShowSelectionInNameBox(); });
    connect(m_entries, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { Activated(item); });
    connect(m_types, &QComboBox::currentIndexChanged, this, [this] { List(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &FileChooser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FileChooser::reject);
    m_nameBox->setFocus();
    // No filters are set yet, so the combo box text is empty and Matches lets every file through.
    List();
}

void FileChooser::setNameFilters(const QStringList& filters) {
    m_filters = filters;
    // Without the blocker, clear and addItems would each fire currentIndexChanged and list the
    // folder again. List runs once, at the end.
    const QSignalBlocker quiet(m_types);
    m_types->clear();
    m_types->addItems(filters);
    List();
}

void FileChooser::setDirectory(const std::string& folder) {
    // An empty folder means the root. The trailing separator is dropped before the folder is
    // stored.
    m_folder = WithoutTrailingSeparator(folder.empty() ? std::string("/") : folder);
    // Typed names are relative to the folder shown, so they are cleared when the folder changes.
    m_nameBox->clear();
    List();
}

void FileChooser::setDirectory(const QString& folder) {
    setDirectory(Resolve(folder));
}

void FileChooser::selectFile(const QString& names) {
    m_nameBox->setText(names);
}

bool FileChooser::Matches(const std::string& name) const {
    const QString filter = m_types->currentText();
    // The last bracket pair is used. In "Zip File(s) (*.zip)", lastIndexOf('(') finds the one
    // before "*.zip", not the one in "File(s)". A filter without a well-ordered pair, or an empty
    // one, matches every name.
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open)
        return true;
    for (const QString& pattern :
         filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (::fnmatch(Native(pattern).c_str(), name.c_str(), FNM_CASEFOLD) == 0)
            return true;
    return false;
}

// Folders first, then the files the filter takes, each by name; names that start with a dot are left
// out, as file managers do.
void FileChooser::List() {
    m_lookIn->setText(Shown(m_folder));
    std::vector<FolderEntry> entries = ListFolder(m_folder);
    // Dot names are dropped even for folders. Files are all dropped in folder mode, and otherwise
    // dropped unless the filter takes them.
    std::erase_if(entries, [this](const FolderEntry& e) {
        return e.name.front() == '.' ||
               (!e.isFolder && (m_mode == QFileDialog::Directory || !Matches(e.name)));
    });
    // The shown text is worked out once per entry, so the sort does not convert names again and
    // again.
    std::vector<std::pair<QString, FolderEntry>> shown;
    shown.reserve(entries.size());
    for (FolderEntry& entry : entries)
        shown.emplace_back(Shown(entry.name), std::move(entry));
    // Ties in shown text, letter case ignored, are broken by the raw bytes. Names that show alike
    // therefore keep a fixed order.
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
        if (a.second.isFolder != b.second.isFolder)
            return a.second.isFolder;
        const int order = a.first.compare(b.first, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.second.name < b.second.name;
    });

    // Blocks itemSelectionChanged while the tree is cleared, so the name box keeps what was typed.
    const QSignalBlocker quiet(m_entries);
    m_entries->clear();
    const QFileIconProvider icons;
    const QLocale locale;
    for (const auto& [name, entry] : shown) {
        auto* item = new QTreeWidgetItem(m_entries);
        item->setText(0, name);
        item->setIcon(0, icons.icon(entry.isFolder ? QAbstractFileIconProvider::Folder
                                                   : QAbstractFileIconProvider::File));
        // Size is shown only for files. The date is shown only when a modification time of 0 was
        // not reported.
        if (!entry.isFolder)
            item->setText(1, locale.formattedDataSize(entry.size));
        if (entry.modified != 0)
            item->setText(
                2, locale.toString(QDateTime::fromSecsSinceEpoch(entry.modified), QLocale::ShortFormat));
        // The bytes are stored as a QByteArray and read back byte for byte in
        // ShowSelectionInNameBox and Activated.
        item->setData(0, kNameRole, QByteArray::fromStdString(entry.name));
        item->setData(0, kFolderRole, entry.isFolder);
    }
    // The old rows are gone, so NamedPaths must go back to reading the typed text.
    m_chosenNames.clear();
    m_chosenText.clear();
}

// The chosen rows go into the name box, in quotes when there are several; in a file dialog a folder
// among several rows is left out.
void FileChooser::ShowSelectionInNameBox() {
    QList<QTreeWidgetItem*> rows = m_entries->selectedItems();
    // A single folder row is kept, so that accept can enter it. If several rows are chosen and all
    // are folders, nothing is left and the name box and the last choice stay as they were.
    if (rows.size() > 1)
        rows.removeIf([](const QTreeWidgetItem* row) { return row->data(0, kFolderRole).toBool(); });
    if (rows.isEmpty())
        return;
    m_chosenNames.clear();
    QStringList names;
    for (const QTreeWidgetItem* row : rows) {
        m_chosenNames.push_back(row->data(0, kNameRole).toByteArray().toStdString());
        names << row->text(0);
    }
    // One name is shown bare, several are quoted: a.zip and b.zip give "a.zip" "b.zip", which
    // TypedNames reads back as two names.
    m_chosenText = names.size() == 1
                       ? names.front()
                       : QLatin1Char('"') + names.join(QStringLiteral("\" \"")) + QLatin1Char('"');
    m_nameBox->setText(m_chosenText);
}

void FileChooser::Activated(QTreeWidgetItem* item) {
    // A folder row is entered by its bytes. A file row accepts the dialog as the OK button does.
    if (item->data(0, kFolderRole).toBool())
        setDirectory(JoinPath(m_folder, item->data(0, kNameRole).toByteArray().toStdString()));
    else
        accept();
}

std::string FileChooser::Resolve(const QString& typed) const {
    // A leading slash starts at the root, anything else at the folder shown. Empty levels are
    // skipped, so "docs//a.zip" in /home/u resolves "docs" under /home/u and then "a.zip" under
    // that.
    std::string path = typed.startsWith(QLatin1Char('/')) ? std::string("/") : m_folder;
    for (const QString& level : typed.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        path = JoinPath(path, ResolveLevel(path, level));
    return path;
}

std::vector<std::string> FileChooser::NamedPaths() const {
    std::vector<std::string> paths;
    // The rows' bytes are used only while the box holds exactly the text the selection put there.
    // Any edit switches to the typed names.
    if (!m_chosenNames.empty() && m_nameBox->text() == m_chosenText) {
        for (const std::string& name : m_chosenNames)
            paths.push_back(JoinPath(m_folder, name));
        return paths;
    }
    for (const QString& name : TypedNames(m_nameBox->text())) {
        std::string path = Resolve(name);
        // Applies only in file modes with a suffix set, when the path does not exist and its last
        // level has no dot. With suffix "zip", "report" becomes "report.zip", while "old.report"
        // stays as it is.
        if (m_mode != QFileDialog::Directory && !m_defaultSuffix.isEmpty() && !Exists(path) &&
            !name.section(QLatin1Char('/'), -1).contains(QLatin1Char('.')))
            path += "." + Native(m_defaultSuffix);
        paths.push_back(path);
    }
    return paths;
}

std::vector<std::string> FileChooser::selectedPaths() const {
    std::vector<std::string> paths = NamedPaths();
    // In folder mode, naming nothing chooses the folder shown.
    if (paths.empty() && m_mode == QFileDialog::Directory)
        paths.push_back(m_folder);
    return paths;
}

// A folder named alone is entered; a choice that names nothing is told (through the program's message
// boxes, which tests answer) and the dialog stays.
void FileChooser::accept() {
    const std::vector<std::string> paths = selectedPaths();
    // Nothing named leaves the dialog open with no message.
    if (paths.empty())
        return;
    // In file modes, a single folder is entered rather than returned.
    if (m_mode != QFileDialog::Directory && paths.size() == 1 && IsFolder(paths.front())) {
        setDirectory(paths.front());
        return;
    }
    // The first path that fails its check stops the loop with a message, and the dialog stays
    // open. The dialog closes only when every path passes.
    for (const std::string& path : paths) {
        const bool found =
            m_mode == QFileDialog::Directory ? IsFolder(path) : Exists(path) && !IsFolder(path);
        if (!found) {
            const QString text =
                m_mode == QFileDialog::Directory
                    ? tr("%1\nFolder not found.\nPlease verify the correct folder name was given.")
                    : tr("%1\nFile not found.\nPlease verify the correct file name was given.");
            platform::MessageBoxRequest notice;
            // The message names only the last level of the path, in shown text.
            notice.text = FromQString(text.arg(Shown(FileNameOf(path))));
            notice.caption = FromQString(windowTitle());
            notice.style = MB_OK | MB_ICONINFORMATION;
            platform::ShowMessageBox(notice);
            return;
        }
    }
    QDialog::accept();
}

// Return in the folder box goes to the folder typed there instead of closing the dialog.
bool FileChooser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_lookIn && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The typed text is resolved against the folder shown, as a name would be. A text that
            // is not a folder is replaced by the current folder.
            const std::string folder = Resolve(m_lookIn->text());
            if (IsFolder(folder))
                setDirectory(folder);
            else
                m_lookIn->setText(Shown(m_folder));
            // The key is consumed even when the folder is refused, so Return here never accepts
            // the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace platform::qt
