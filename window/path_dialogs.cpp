/*
 * Each call builds its own Qt dialog, sets it up for a folder or for a file to write, and lets
 * FirstChosen run it and turn the outcome into one path or nullopt.
 */
#include "window/path_dialogs.h"

#include <QDir>
#include <QFileDialog>

namespace br {
namespace {

std::optional<QString> FirstChosen(QFileDialog& dialog) {
    // The check for an empty list guards front(), which needs at least one element.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

}  // namespace

std::optional<QString> QtFolderDialog::ChooseFolder(QWidget* parent, const QString& start) {
    QFileDialog dialog(parent, QStringLiteral("Add folder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(start.isEmpty() ? QDir::currentPath() : start);
    return FirstChosen(dialog);
}

std::optional<QString> QtSaveDialog::ChooseSaveName(QWidget* parent, const QString& start) {
    QFileDialog dialog(parent, QStringLiteral("Save log as"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Accepts a name that does not exist yet; with the suffix below, a typed "run" comes back as
    // "run.log".
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("Log files (*.log)"), QStringLiteral("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("log"));
    dialog.setDirectory(start.isEmpty() ? QDir::currentPath() : start);
    return FirstChosen(dialog);
}

}  // namespace br
