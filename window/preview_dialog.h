// "Preview changes": the files a dry run found replacements in, each with a check box and its
// count, and beside them the selected file's changes as a diff with a check box per changed
// line. Replace (Enter) accepts the dialog with the choices in Files(); Cancel (Esc) rejects it.
// Space toggles the check of the current file or line, the arrows move, Left and Right go
// between the files and the lines.
#pragma once

#include <QDialog>
#include <vector>

#include "window/preview_model.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace br {

class DiffView;

class PreviewDialog : public QDialog {
    Q_OBJECT

  public:
    PreviewDialog(std::vector<PreviewFile> files, QWidget* parent);

    // The files as shown, with the user's checks.
    const std::vector<PreviewFile>& Files() const { return files_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowCount(int row);
    void ShowSummary();

    std::vector<PreviewFile> files_;
    QTreeWidget* twFiles = nullptr;
    DiffView* lbChanges = nullptr;
    QLabel* lblSummary = nullptr;
    QPushButton* btnReplace = nullptr;
    QPushButton* btnCancel = nullptr;
};

}  // namespace br
