// The open-file dialog of the Add command: its settings, and the display that asks the user.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QFileDialog;
class QWidget;

namespace br {

// What the dialog offers and where it starts.
struct OpenDialogSettings {
    QStringList nameFilters;  // Qt's form: "Pascal sources (*.pas *.dpr)"
    int filterIndex = 0;      // the filter shown at first, counted from 0
    QString defaultSuffix;    // added to a typed name that has none
    QString initialDir;       // empty: the current folder
};

// Shows the dialog and gives the chosen files as full paths in the dialog's order, or nullopt
// when the user cancels. Tests answer in its place.
class FileDialogDisplay {
  public:
    virtual ~FileDialogDisplay() = default;
    virtual std::optional<QStringList> ShowOpen(QWidget* parent,
                                                const OpenDialogSettings& settings) = 0;
};

// Qt's file dialog, modal.
class QtFileDialog : public FileDialogDisplay {
  public:
    std::optional<QStringList> ShowOpen(QWidget* parent,
                                        const OpenDialogSettings& settings) override;
};

// Gives a Qt file dialog the settings: several existing files at once.
void ConfigureFileDialog(QFileDialog& dialog, const OpenDialogSettings& settings);

// Description and pattern pairs separated by bars ("Text files|*.txt") in Qt's form. Patterns
// are separated by ";" and "*.*" means every file, as on the system the filter text comes from.
QStringList NameFiltersOf(const QString& barSeparatedFilter);

// The window's open-file dialog, with the settings of the Add command.
class TOpenDialog : public QObject {
    Q_OBJECT

  public:
    explicit TOpenDialog(FileDialogDisplay& display);

    QString InitialDir() const { return settings_.initialDir; }
    void SetInitialDir(const QString& folder) { settings_.initialDir = folder; }
    const OpenDialogSettings& Settings() const { return settings_; }

    std::optional<QStringList> Execute(QWidget* parent) {
        return display_.ShowOpen(parent, settings_);
    }

  private:
    FileDialogDisplay& display_;
    OpenDialogSettings settings_;
};

}  // namespace br
