/*
 * Turns a bar-separated filter text into Qt name filters and shows a Qt file dialog set up with
 * them. TOpenDialog fills its settings when it is built and passes them to the display at each
 * Execute, so a start folder set in between takes effect at the next showing. QtFileDialog builds
 * a new dialog for each call and has ConfigureFileDialog set it up before it runs.
 */
#include "window/open_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>

namespace br {

std::optional<QStringList> QtFileDialog::ShowOpen(QWidget* parent,
                                                  const OpenDialogSettings& settings) {
    QFileDialog dialog(parent);
    ConfigureFileDialog(dialog, settings);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.selectedFiles();
}

void ConfigureFileDialog(QFileDialog& dialog, const OpenDialogSettings& settings) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt has no mode for several files that need not exist; several files matter more.
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(settings.nameFilters);
    // An index outside the list selects nothing here. The filters must be set before one of them
    // can be selected.
    if (settings.filterIndex >= 0 && settings.filterIndex < settings.nameFilters.size()) {
        dialog.selectNameFilter(settings.nameFilters[settings.filterIndex]);
    }
    dialog.setDefaultSuffix(settings.defaultSuffix);
    dialog.setDirectory(settings.initialDir.isEmpty() ? QDir::currentPath() : settings.initialDir);
}

QStringList NameFiltersOf(const QString& barSeparatedFilter) {
    // Qt lists the patterns after the description itself, so one already there goes.
    static const QRegularExpression patternsInDescription(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const QStringList parts = barSeparatedFilter.split(u'|');
    QStringList filters;
    // Takes two parts at a time, so a last description without patterns is dropped. "All files
    // (*.*)|*.*" becomes "All files (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        description.remove(patternsInDescription);
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            if (pattern == QStringLiteral("*.*")) {
                pattern = QStringLiteral("*");
            }
        }
        filters << description + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters;
}

TOpenDialog::TOpenDialog(FileDialogDisplay& display) : display_(display) {
    setObjectName(QStringLiteral("OpenDialog"));
    settings_.nameFilters = NameFiltersOf(
        QStringLiteral("All files (*.*)|*.*|Pascal sources|*.pas;*.dpr|Text files|*.txt"));
    // Counted from 0, so "Pascal sources" is shown at first.
    settings_.filterIndex = 1;
    settings_.defaultSuffix = QStringLiteral("pas");
}

}  // namespace br
