// The window of the file dialog and of the folder browser. Qt's own file dialog leaves out every name
// that is not UTF-8 and cannot hand back a name's bytes, so an archive named in Latin-1 on an old
// backup could be neither seen nor chosen. This one lists each folder as the file system names its
// entries, shows the bytes of a name that are not UTF-8 as U+FFFD, and gives the chosen paths back
// byte for byte. It opens in the user's home folder. Internal to platform/qt.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QStringList>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform::qt {

class FileChooser : public QDialog {
    Q_OBJECT

public:
    // ExistingFile, ExistingFiles or Directory, as QFileDialog names them.
    FileChooser(QWidget* parent, QFileDialog::FileMode mode);

    QFileDialog::FileMode fileMode() const { return m_mode; }
    // Filters as "Zip File(s) (*.zip)": the patterns in brackets, letter case ignored.
    void setNameFilters(const QStringList& filters);
    QStringList nameFilters() const { return m_filters; }
    // Added, with a dot, to a typed name without one that names nothing.
    void setDefaultSuffix(const QString& suffix) { m_defaultSuffix = suffix; }
    QString defaultSuffix() const { return m_defaultSuffix; }

    // The folder shown, as the file system names it; a text is read as a path typed by a person.
    void setDirectory(const std::string& folder);
    void setDirectory(const QString& folder);
    const std::string& directory() const { return m_folder; }
    // Puts names into the name box, as a person types them ("a.zip", or "\"a.zip\" \"b.zip\"").
    void selectFile(const QString& names);

    // What the dialog gives when it is accepted: the rows chosen, or the names typed in the name box
    // (relative to the folder shown), or, for a folder, the folder shown when nothing is chosen.
    std::vector<std::string> selectedPaths() const;

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void List();
    void ShowSelectionInNameBox();
    void Activated(QTreeWidgetItem* item);
    // The paths the name box names: those of the chosen rows while the box shows them as put there.
    std::vector<std::string> NamedPaths() const;
    // A name as typed (one level or a path), to the file system's bytes.
    std::string Resolve(const QString& typed) const;
    bool Matches(const std::string& name) const;

    QFileDialog::FileMode m_mode;
    QStringList m_filters;
    QString m_defaultSuffix;
    std::string m_folder;
    QLineEdit* m_lookIn;
    QTreeWidget* m_entries;
    QLineEdit* m_nameBox;
    QComboBox* m_types;
    // The names of the chosen rows, and the text they put into the name box.
    std::vector<std::string> m_chosenNames;
    QString m_chosenText;
};

} // namespace platform::qt
