#include "window/main.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "engine/replace.h"
#include "settings/settings_location.h"
#include "window/file_drops.h"
#include "window/file_list.h"
#include "window/fixed_height_delegate.h"
#include "window/memo_log.h"
#include "window/program_title.h"
#include "window/text_codec.h"
#include "window/wait_cursor.h"

namespace br {
namespace {

constexpr int kMaxTextLength = 255;

// The system's sans-serif in the size of the classic dialog font; bold like it.
QFont DialogFont() {
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    font.setBold(true);
    return font;
}

template <typename Widget>
Widget* Place(QWidget* parent, const char* name, QRect geometry) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

// Labels size themselves to their caption, as the classic ones do.
QLabel* PlaceLabel(QWidget* parent, const char* name, QPoint position, const QString& caption,
                   QWidget* buddy) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setBuddy(buddy);
    label->move(position);
    label->adjustSize();
    return label;
}

// Named after the executable, so that every copy of the program by that name shares it.
IniFile ProgramSettingsFile() {
    const QString executable = QCoreApplication::applicationFilePath();
    return IniFile(SettingsFolder() /
                   SettingsFileName(QFile::encodeName(executable).toStdString()));
}

}  // namespace

TForm1::TForm1(TForm1Dialogs dialogs)
    : defaultHandler_(dialogs.errorBox, this,
                      ProgramTitle(QCoreApplication::applicationFilePath())),
      OpenDialog(dialogs.fileDialog),
      FormStorage1(*this, ProgramSettingsFile(), StoredProps(),
                   [this](const std::function<void()>& work) { defaultHandler_.Run(work); }) {
    setObjectName(QStringLiteral("Form1"));
    FormStorage1.setObjectName(QStringLiteral("FormStorage1"));
    setWindowTitle(QStringLiteral("Batch string replacement"));
    // A fixed frame, but minimizable like any main window.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    setFixedSize(424, 261);
    move(328, 139);

    CreateComponents();
    SetTabOrder();

    OnClick(btnStart, &TForm1::btnStartClick);
    OnClick(btnAdd, &TForm1::btnAddClick);
    OnClick(btnRemove, &TForm1::btnRemoveClick);
    OnClick(btnExit, &TForm1::btnExitClick);
    // Files dropped from a file manager join the list by the rule of Add.
    new FileDrops(*lbFiles->viewport(), [this](const QStringList& files) {
        defaultHandler_.Run([this, &files] { AppendNewNames(*lbFiles, files); });
    });

    btnAdd->setFocus();
}

TForm1::~TForm1() = default;

void TForm1::CreateComponents() {
    lbFiles = Place<QListWidget>(this, "lbFiles", {8, 24, 193, 201});
    lbFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    lbFiles->setUniformItemSizes(true);
    lbFiles->setItemDelegate(new FixedHeightDelegate(13, lbFiles));
    Label1 = PlaceLabel(this, "Label1", {8, 8}, QStringLiteral("Fi&les"), lbFiles);

    btnExit = Place<QPushButton>(this, "btnExit", {8, 231, 60, 25});
    btnExit->setText(QStringLiteral("E&xit"));
    btnAdd = Place<QPushButton>(this, "btnAdd", {75, 231, 60, 25});
    btnAdd->setText(QStringLiteral("&Add ..."));
    btnAdd->setDefault(true);
    btnRemove = Place<QPushButton>(this, "btnRemove", {141, 231, 60, 25});
    btnRemove->setText(QStringLiteral("&Remove"));

    edtFind = Place<QLineEdit>(this, "edtFind", {216, 24, 201, 20});
    edtFind->setMaxLength(kMaxTextLength);
    Label2 = PlaceLabel(this, "Label2", {216, 8}, QStringLiteral("Text to &find"), edtFind);
    edtReplace = Place<QLineEdit>(this, "edtReplace", {216, 64, 201, 20});
    edtReplace->setMaxLength(kMaxTextLength);
    Label3 = PlaceLabel(this, "Label3", {216, 48}, QStringLiteral("Re&place with"), edtReplace);

    cbWhole = Place<QCheckBox>(this, "cbWhole", {216, 96, 137, 17});
    cbWhole->setText(QStringLiteral("&Whole words only"));
    cbWhole->setChecked(true);
    btnStart = Place<QPushButton>(this, "btnStart", {216, 120, 113, 25});
    btnStart->setText(QStringLiteral("&Start"));
    cbBackup = Place<QCheckBox>(this, "cbBackup", {216, 152, 169, 17});
    cbBackup->setText(QStringLiteral("&Backup in *.~*"));
    cbBackup->setChecked(true);

    memLog = Place<QPlainTextEdit>(this, "memLog", {216, 178, 201, 76});
    QFont regular = font();
    regular.setBold(false);
    memLog->setFont(regular);
    memLog->setReadOnly(true);
    memLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    memLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memLog->setTabChangesFocus(true);
    memLog->setPlainText(QStringLiteral("Log"));
}

void TForm1::SetTabOrder() {
    QWidget* const order[] = {lbFiles,    btnExit, btnAdd,   btnRemove, edtFind,
                              edtReplace, cbWhole, btnStart, cbBackup,  memLog};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        setTabOrder(order[i], order[i + 1]);
    }
}

std::vector<FormStorage::StoredProperty> TForm1::StoredProps() {
    // The components do not exist yet: the properties are read and set only when used.
    return {
        {"edtFind_Text", [this] { return edtFind->text(); },
         [this](const QString& text) { edtFind->setText(text); }},
        {"edtReplace_Text", [this] { return edtReplace->text(); },
         [this](const QString& text) { edtReplace->setText(text); }},
        {"OpenDialog_InitialDir", [this] { return OpenDialog.InitialDir(); },
         [this](const QString& folder) { OpenDialog.SetInitialDir(folder); }},
    };
}

void TForm1::OnClick(QPushButton* button, void (TForm1::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { defaultHandler_.Run([this, handler] { (this->*handler)(); }); });
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Esc presses Exit rather than rejecting the dialog behind its back.
    if (event->matches(QKeySequence::Cancel)) {
        btnExit->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm1::setVisible(bool visible) {
    // Restored while the window is still hidden, so it appears where and as it was left.
    if (visible && !isVisible()) {
        FormStorage1.FormShow();
    }
    QDialog::setVisible(visible);
}

void TForm1::closeEvent(QCloseEvent* event) {
    FormStorage1.FormCloseQuery();
    QDialog::closeEvent(event);
}

void TForm1::btnStartClick() {
    const Charset charset = LocaleCharset();
    ReplaceJob job;
    for (int i = 0; i < lbFiles->count(); ++i) {
        job.files.push_back(QFile::encodeName(lbFiles->item(i)->text()).toStdString());
    }
    // A text the character set cannot hold stops the run here, before any file is read.
    job.findText = EncodeText(edtFind->text(), charset);
    job.replaceText = EncodeText(edtReplace->text(), charset);
    job.wholeWords = cbWhole->isChecked();
    job.makeBackup = cbBackup->isChecked();
    job.charset = charset;
    MemoLog log(*memLog, charset);
    const WaitCursor wait;
    RunBatch(job, log);
}

void TForm1::btnAddClick() {
    const std::optional<QStringList> names = OpenDialog.Execute(this);
    if (!names || names->isEmpty()) {
        return;
    }
    AppendNewNames(*lbFiles, *names);
    OpenDialog.SetInitialDir(FolderOfFileName(names->front()));
}

void TForm1::btnRemoveClick() {
    const QList<QListWidgetItem*> selected = lbFiles->selectedItems();
    if (!selected.isEmpty()) {
        delete lbFiles->takeItem(lbFiles->row(selected.front()));
    }
}

void TForm1::btnExitClick() {
    close();
}

}  // namespace br
