/*
 * Lets the user choose which files and lines of a dry run to replace, and keeps each choice in the
 * dialog's own copy of the results. Top-level rows of the tree stand in the order of that vector,
 * and the row index is the only link between them, so rows must not be sorted, inserted or removed
 * alone. A check in either pane is written to the vector first, and then the counts and the
 * summary are worked out anew from it.
 */
#include "window/preview_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "batchreplace/log_lines.h"
#include "window/diff_view.h"
#include "window/file_names.h"

namespace br {
namespace {

// "3", or "2 of 3" when lines are left out.
QString CountOf(const PreviewFile& file) {
    // The file's own check has no part in this count. With lines of one and two occurrences,
    // unchecking the first leaves "2 of 3".
    const std::size_t chosen = ChosenCount(file);
    return chosen == file.occurrences
               ? QString::number(file.occurrences)
               : QStringLiteral("%1 of %2").arg(chosen).arg(file.occurrences);
}

// Setting the state makes the tree emit itemChanged, and that handler is what stores the new
// check.
void Toggle(QTreeWidgetItem& item) {
    item.setCheckState(0, item.checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

}  // namespace

PreviewDialog::PreviewDialog(std::vector<PreviewFile> files, QWidget* parent)
    : QDialog(parent), files_(std::move(files)) {
    setObjectName(QStringLiteral("PreviewDialog"));
    setWindowTitle(QStringLiteral("Preview changes"));
    resize(760, 460);

    auto* splitter = new QSplitter(this);
    twFiles = new QTreeWidget(splitter);
    twFiles->setObjectName(QStringLiteral("twFiles"));
    twFiles->setColumnCount(2);
    twFiles->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Replacements")});
    twFiles->setRootIsDecorated(false);
    twFiles->setUniformRowHeights(true);
    // Long names keep their ends, where the file's own name is.
    twFiles->setTextElideMode(Qt::ElideLeft);
    twFiles->header()->setStretchLastSection(false);
    twFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    twFiles->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // The rows are filled before itemChanged is connected; otherwise each setter would run the
    // handler, and a check not yet set would overwrite the file's own.
    for (const PreviewFile& file : files_) {
        auto* item = new QTreeWidgetItem(twFiles);
        const QString name = ShownName(QByteArray::fromStdString(file.name));
        item->setText(0, name);
        item->setToolTip(0, name);
        item->setText(1, CountOf(file));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, file.checked ? Qt::Checked : Qt::Unchecked);
    }
    lbChanges = new DiffView(splitter);
    lbChanges->setObjectName(QStringLiteral("lbChanges"));
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({260, 500});
    splitter->setChildrenCollapsible(false);

    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    btnReplace = new QPushButton(QStringLiteral("&Replace"), this);
    btnReplace->setObjectName(QStringLiteral("btnReplace"));
    btnReplace->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter stays Replace wherever the focus is, also on Cancel after a Tab.
    btnCancel->setAutoDefault(false);
    // Neither button alters files_, so after Cancel the checks are still there and only the
    // dialog's result tells the two apart.
    connect(btnReplace, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lblSummary, 1);
    buttons->addWidget(btnReplace);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);

    // Without a current item the diff gets null. Otherwise the pointer goes into files_, whose
    // size must stay fixed while the dialog lives.
    connect(twFiles, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        const int row = item != nullptr ? twFiles->indexOfTopLevelItem(item) : -1;
        lbChanges->Show(row >= 0 ? &files_[static_cast<std::size_t>(row)] : nullptr);
    });
    connect(twFiles, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        const int row = twFiles->indexOfTopLevelItem(item);
        files_[static_cast<std::size_t>(row)].checked = item->checkState(0) == Qt::Checked;
        ShowSummary();
    });
    // The diff shows the current row's file, so that row tells whose line was toggled. The line is
    // an index into the kept lines, not a line number in the file.
    connect(lbChanges, &DiffView::lineToggled, this, [this](std::size_t line, bool checked) {
        const int row = twFiles->indexOfTopLevelItem(twFiles->currentItem());
        files_[static_cast<std::size_t>(row)].lines[line].checked = checked;
        ShowCount(row);
        ShowSummary();
    });
    twFiles->installEventFilter(this);
    lbChanges->installEventFilter(this);

    // Selected only after the connections are made, so that the first file's diff is shown at
    // once.
    if (twFiles->topLevelItemCount() > 0) {
        twFiles->setCurrentItem(twFiles->topLevelItem(0));
    }
    twFiles->setFocus();
    ShowSummary();
}

// A new text would also emit itemChanged; the blocker keeps that handler from running for a mere
// count.
void PreviewDialog::ShowCount(int row) {
    const QSignalBlocker quiet(twFiles);
    twFiles->topLevelItem(row)->setText(1, CountOf(files_[static_cast<std::size_t>(row)]));
}

void PreviewDialog::ShowSummary() {
    // A file counts only if it is checked and has a chosen occurrence. Of two checked files with 3
    // and 2 occurrences, the second with all its lines unchecked, one file and 3 replacements
    // remain; when none remains, Replace is disabled.
    const std::vector<PreviewFile> chosen = FilesToReplace(files_);
    std::size_t replacements = 0;
    for (const PreviewFile& file : chosen) {
        replacements += ChosenCount(file);
    }
    lblSummary->setText(
        files_.empty() ? QStringLiteral("No file has a replacement.")
                       : QStringLiteral("%1, %2 replacement(s)")
                             .arg(QString::fromStdString(FilesOf(chosen.size(), files_.size())))
                             .arg(replacements));
    btnReplace->setEnabled(!chosen.empty());
}

bool PreviewDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keys with other modifiers go on to the widget. The keypad modifier is let through because
    // some platforms set it on arrow keys.
    if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier) {
        return false;
    }
    if (watched == twFiles) {
        if (key->key() == Qt::Key_Space) {
            if (QTreeWidgetItem* item = twFiles->currentItem()) {
                Toggle(*item);
            }
            // Space is consumed even without a current item. Passed on, it would reach the tree's
            // own handling, which could toggle the check back.
            return true;
        }
        if (key->key() == Qt::Key_Right) {
            lbChanges->setFocus(Qt::OtherFocusReason);
            return true;
        }
    } else if (watched == lbChanges && key->key() == Qt::Key_Left) {
        twFiles->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

}  // namespace br
