/*
 * Builds the main window in code, from its widgets and menus to their connections, and turns its
 * inputs into runs that go on in the background. A click or menu choice reaches its handler
 * through defaultHandler_.Run, so a handler may throw Failure. To start a run, FormJob takes a
 * snapshot of the inputs and runs_ carries it out; the end comes back as a signal to RunEnded. A
 * preview takes two runs: the first fills previewing_, RunEnded shows the result, and accepting it
 * starts the second with the job kept in previewJob_. Closing during a run is put off through
 * closeAfterRun_ until RunEnded closes again.
 */
#include "window/main.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <utility>

#include "batchreplace/replace.h"
#include "settings/settings_location.h"
#include "window/background_run.h"
#include "window/charset_menu.h"
#include "window/command_line.h"
#include "window/context_menu.h"
#include "window/file_drops.h"
#include "window/file_list.h"
#include "window/fixed_height_delegate.h"
#include "window/input_guard.h"
#include "window/job_form.h"
#include "window/memo_log.h"
#include "window/preview_dialog.h"
#include "window/preview_run.h"
#include "window/program_title.h"
#include "window/run_controller.h"
#include "window/run_options.h"
#include "window/text_codec.h"
#include "window/undo_last_run.h"
#include "window/wait_cursor.h"

namespace br {
namespace {

// The limit of both text fields, counted in UTF-16 units, so a character outside the basic plane
// takes two of the 255. It also cuts a longer text that is set from the stored settings.
constexpr int kMaxTextLength = 255;
// The section of the settings file that holds the window's placement and texts.
constexpr const char* kSettingsSection = "TForm1";

// The system's sans-serif in the size of the classic dialog font; bold like it.
QFont DialogFont() {
    QFont font(QStringLiteral("sans-serif"));
    // The hint picks a sans-serif face where no family of that name is found.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    font.setBold(true);
    return font;
}

// The parent owns and deletes the widget. The geometry is x, y, width and height within the
// parent: {8, 231, 60, 25} covers x from 8 to 67, which leaves a gap before the next button at 75.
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
    // The buddy gets the focus when the letter after "&" in the caption is pressed with Alt, so a
    // field has to be made before its label.
    label->setBuddy(buddy);
    label->move(position);
    label->adjustSize();
    return label;
}

// Named after the executable, so that every copy of the program by that name shares it.
IniFile ProgramSettingsFile() {
    // Needs the application object to exist already, since the path comes from it. The constructor
    // calls this twice, so the option flags and the form storage each hold an IniFile of their own
    // for the same file.
    const QString executable = QCoreApplication::applicationFilePath();
    return IniFile(SettingsFolder() /
                   SettingsFileName(QFile::encodeName(executable).toStdString()));
}

// Counts with thousands separators, as the captions show them: "20,000".
QString Count(qsizetype n) {
    // A fixed locale, so that the separator is a comma whatever the user's own locale writes.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(static_cast<qlonglong>(n));
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order written here. A
// null questionBox falls back on realQuestionBox_. The body then goes from the frame to the
// components, the menus that hang on them, the connections, and last the guard and the run
// controller, which need the components.
TForm1::TForm1(TForm1Dialogs dialogs)
    : defaultHandler_(dialogs.errorBox, this,
                      ProgramTitle(QCoreApplication::applicationFilePath())),
      folderDialog_(dialogs.folderDialog),
      saveDialog_(dialogs.saveDialog),
      questionBox_(dialogs.questionBox != nullptr ? *dialogs.questionBox : realQuestionBox_),
      optionFlags_(ProgramSettingsFile()),
      OpenDialog(dialogs.fileDialog),
      FormStorage1(*this, ProgramSettingsFile(), kSettingsSection, StoredProps(),
                   [this](const std::function<void()>& work) { defaultHandler_.Run(work); }) {
    setObjectName(QStringLiteral("Form1"));
    // A part of the window, as the components are.
    OpenDialog.setParent(this);
    FormStorage1.setObjectName(QStringLiteral("FormStorage1"));
    setWindowTitle(QStringLiteral("Batch string replacement"));
    // A fixed frame, but minimizable like any main window.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // Set before the children are made: they inherit it, the labels measure their captions in it,
    // and the log derives its regular font from it.
    setFont(DialogFont());
    // CreateComponents places everything at fixed coordinates that fit this size: the log ends at
    // 216 + 201 = 417 across and 178 + 76 = 254 down, 7 short of each edge. A change of size means
    // moving the components too.
    setFixedSize(424, 261);
    move(328, 139);

    CreateComponents();
    CreateMenus();
    SetTabOrder();

    OnClick(btnStart, &TForm1::btnStartClick);
    OnClick(btnAdd, &TForm1::btnAddClick);
    OnClick(btnRemove, &TForm1::btnRemoveClick);
    OnClick(btnExit, &TForm1::btnExitClick);
    // Delete in the list does what Remove does.
    connect(new QShortcut(QKeySequence::Delete, lbFiles, nullptr, nullptr, Qt::WidgetShortcut),
            &QShortcut::activated, btnRemove, &QPushButton::click);
    // Files dropped from a file manager join the list by the rule of Add, folders by that of
    // Add folder.
    new FileDrops(*lbFiles->viewport(), [this](const QByteArrayList& files) {
        // The names are captured by reference, so this relies on Run finishing the work before it
        // returns.
        defaultHandler_.Run([this, &files] { AddFiles(WithFolderFiles(files)); });
    });
    // Installed after the other filters, so that it sees their events first.
    inputGuard_ = new InputGuard(
        {Label1, lbFiles, btnAdd, btnRemove, Label2, edtFind, Label3, edtReplace, cbWhole, btnStart,
         cbBackup},
        [this] { btnExit->click(); }, this);
    // Made last because it takes the log and the guard by reference. Until this line runs_ is null
    // and Running() must not be called. The log and Exit are left out of the guarded widgets, so
    // that during a run the log can still be copied and Exit can stop it.
    runs_ = std::make_unique<RunController>(*this, *memLog, *inputGuard_, defaultHandler_);
    connect(runs_.get(), &RunController::ended, this, &TForm1::RunEnded);

    btnAdd->setFocus();
}

// A name already listed is passed over, ASCII case aside: adding "a.pas" and "A.pas" to an empty
// list gives one row, "a.pas".
void TForm1::AddFiles(const QByteArrayList& names) {
    AppendNewNames(*lbFiles, names);
}

bool TForm1::Running() const {
    return runs_->Running();
}

// A run still going stops, and its thread ends, before the components go.
TForm1::~TForm1() = default;

void TForm1::CreateComponents() {
    lbFiles = Place<QListWidget>(this, "lbFiles", {8, 24, 193, 201});
    lbFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list may measure one row for all of them, which keeps thousands of names quick; the
    // delegate below makes that true by giving each row a height of 13.
    lbFiles->setUniformItemSizes(true);
    lbFiles->setItemDelegate(new FixedHeightDelegate(13, lbFiles));
    Label1 = PlaceLabel(this, "Label1", {8, 8}, QStringLiteral("Fi&les"), lbFiles);

    btnExit = Place<QPushButton>(this, "btnExit", {8, 231, 60, 25});
    btnExit->setText(QStringLiteral("E&xit"));
    btnAdd = Place<QPushButton>(this, "btnAdd", {75, 231, 60, 25});
    btnAdd->setText(QStringLiteral("&Add ..."));
    // Enter presses Add unless another button has the focus, since push buttons in a dialog take
    // Enter while focused.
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
    // A copy of the window's bold font, so that only the log loses the bold.
    QFont regular = font();
    regular.setBold(false);
    memLog->setFont(regular);
    memLog->setReadOnly(true);
    // Has to follow setReadOnly, which sets these flags itself. The keyboard flag lets the user
    // select with the arrow keys in a log that cannot be edited.
    memLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    memLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memLog->setTabChangesFocus(true);
    memLog->setPlainText(QStringLiteral("Log"));
}

// Runs once, after CreateComponents, because the menus and actions are tied to the list, the log
// and the two text fields. What depends on the moment, such as which items are enabled, is set by
// ShowFilesMenu and ShowLogMenu just before each showing.
void TForm1::CreateMenus() {
    pmFiles = new QMenu(this);
    pmFiles->setObjectName(QStringLiteral("pmFiles"));
    miAddFolder = pmFiles->addAction(QStringLiteral("Add &folder ..."));
    pmFiles->addSeparator();
    miRemoveMissing = pmFiles->addAction(QStringLiteral("Remove &missing files"));
    miRemoveAll = pmFiles->addAction(QStringLiteral("Remove &all"));
    miAddFolder->setObjectName(QStringLiteral("miAddFolder"));
    miRemoveMissing->setObjectName(QStringLiteral("miRemoveMissing"));
    miRemoveAll->setObjectName(QStringLiteral("miRemoveAll"));
    OnTriggered(miAddFolder, &TForm1::miAddFolderClick);
    OnTriggered(miRemoveMissing, &TForm1::miRemoveMissingClick);
    OnTriggered(miRemoveAll, &TForm1::miRemoveAllClick);
    new ContextMenuRequests(*lbFiles, [this](QPoint at) { ShowFilesMenu(at); });

    pmLog = new QMenu(this);
    pmLog->setObjectName(QStringLiteral("pmLog"));
    miCopy = pmLog->addAction(QStringLiteral("&Copy"), memLog, &QPlainTextEdit::copy);
    // Nothing is selected at the start; from then on copyAvailable switches the item as a
    // selection comes and goes.
    miCopy->setEnabled(false);
    connect(memLog, &QPlainTextEdit::copyAvailable, miCopy, &QAction::setEnabled);
    miSelectAll =
        pmLog->addAction(QStringLiteral("Select &all"), memLog, &QPlainTextEdit::selectAll);
    pmLog->addSeparator();
    miSaveLog = pmLog->addAction(QStringLiteral("&Save log as ..."));
    miClearLog = pmLog->addAction(QStringLiteral("C&lear log"));
    pmLog->addSeparator();
    miPreviewChanges = pmLog->addAction(QStringLiteral("&Preview changes ..."));
    miDryRun = pmLog->addAction(QStringLiteral("&Dry run"));
    miCopyCommandLine = pmLog->addAction(QStringLiteral("Copy as co&mmand line"));
    miContinueAfterFailures = pmLog->addAction(QStringLiteral("Co&ntinue after failures"));
    miContinueAfterFailures->setCheckable(true);
    runOptions_ = new RunOptionItems(
        *pmLog, optionFlags_,
        [this](const std::function<void()>& work) { defaultHandler_.Run(work); });
    // Made before the AddToField calls, since the one for the find field is handed this menu.
    pmCharset = new QMenu(QStringLiteral("Character s&et"), this);
    pmCharset->setObjectName(QStringLiteral("pmCharset"));
    charsets_ =
        new CharsetItems(*pmCharset, optionFlags_,
                         [this](const std::function<void()>& work) { defaultHandler_.Run(work); });
    runOptions_->AddToField(*edtFind, std::begin(kFindOptions), std::end(kFindOptions), pmCharset);
    runOptions_->AddToField(*edtReplace, std::begin(kReplaceOptions), std::end(kReplaceOptions));
    OnTriggered(miSaveLog, &TForm1::miSaveLogClick);
    OnTriggered(miClearLog, &TForm1::miClearLogClick);
    OnTriggered(miPreviewChanges, &TForm1::miPreviewChangesClick);
    OnTriggered(miDryRun, &TForm1::miDryRunClick);
    OnTriggered(miCopyCommandLine, &TForm1::miCopyCommandLineClick);
    pmLog->addSeparator();
    miUndoLastRun = pmLog->addAction(QStringLiteral("&Undo last run"));
    OnTriggered(miUndoLastRun, &TForm1::miUndoLastRunClick);
    miCopy->setObjectName(QStringLiteral("miCopy"));
    miSelectAll->setObjectName(QStringLiteral("miSelectAll"));
    miSaveLog->setObjectName(QStringLiteral("miSaveLog"));
    miClearLog->setObjectName(QStringLiteral("miClearLog"));
    miPreviewChanges->setObjectName(QStringLiteral("miPreviewChanges"));
    miDryRun->setObjectName(QStringLiteral("miDryRun"));
    miCopyCommandLine->setObjectName(QStringLiteral("miCopyCommandLine"));
    miContinueAfterFailures->setObjectName(QStringLiteral("miContinueAfterFailures"));
    miUndoLastRun->setObjectName(QStringLiteral("miUndoLastRun"));
    new ContextMenuRequests(*memLog, [this](QPoint at) { ShowLogMenu(at); });
}

void TForm1::SetTabOrder() {
    QWidget* const order[] = {lbFiles,    btnExit, btnAdd,   btnRemove, edtFind,
                              edtReplace, cbWhole, btnStart, cbBackup,  memLog};
    // Each call links one pair, so the ten widgets take nine calls, the last (i = 8) linking
    // cbBackup to memLog. Testing i + 1 keeps order[i + 1] within the array.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        setTabOrder(order[i], order[i + 1]);
    }
}

// Each entry is a key with a way to read the value and a way to set it. The listed files and the
// two check boxes are not among them, so those start anew with each window.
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

// The handler pointer is captured by value in both lambdas, because the connection outlives this
// call. Going through Run matters: an exception must not pass from a slot into Qt's event loop.
void TForm1::OnClick(QPushButton* button, void (TForm1::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { defaultHandler_.Run([this, handler] { (this->*handler)(); }); });
}

void TForm1::OnTriggered(QAction* action, void (TForm1::*handler)()) {
    connect(action, &QAction::triggered, this,
            [this, handler] { defaultHandler_.Run([this, handler] { (this->*handler)(); }); });
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Esc presses Exit rather than rejecting the dialog behind its back.
    if (event->matches(QKeySequence::Cancel)) {
        // QDialog would answer Esc with reject(), which hides the window without calling
        // closeEvent; a run would not be stopped and the settings would not be saved.
        btnExit->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm1::setVisible(bool visible) {
    // Restored while the window is still hidden, so it appears where and as it was left.
    if (visible && !isVisible()) {
        // Only on the change from hidden to shown: a further show() of a visible window must not
        // put the stored texts over what the user has typed since.
        FormStorage1.FormShow();
    }
    QDialog::setVisible(visible);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A run stops first; the window closes once it has ended, with everything saved as always.
    if (Running()) {
        // The first of two passes. The event is refused and the run told to stop; RunEnded then
        // calls close(), which comes back here with no run going and takes the path below.
        event->ignore();
        closeAfterRun_ = true;
        StopRun();
        return;
    }
    FormStorage1.FormCloseQuery();
    QDialog::closeEvent(event);
}

void TForm1::TerminationRequested() {
    // A box waiting for an answer would keep the program alive after the window has gone.
    for (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this;) {
        // Works from the topmost modal widget down: with an error box over the preview, the box
        // goes first, then the preview. If the same widget is still on top after close(), it
        // refused, and the loop ends rather than spin. The window itself may be the modal one and
        // is left to the close() below, which stops a run first.
        modal->close();
        QWidget* next = QApplication::activeModalWidget();
        modal = next == modal ? nullptr : next;
    }
    close();
}

void TForm1::btnStartClick() {
    StartRun(false);
}

// Reads the inputs anew at each call and throws Failure when a text does not fit the character
// set, so callers call it before they start or change anything.
ReplaceJob TForm1::FormJob(bool dryRun) const {
    const JobForm form{*lbFiles,     *edtFind,  *edtReplace,
                       *cbWhole,     *cbBackup, *miContinueAfterFailures,
                       *runOptions_, charsets_};
    return form.Job(dryRun);
}

// Leaves previewing_ and replacing_ null, by which RunEnded knows a plain run with nothing more to
// show.
void TForm1::StartRun(bool dryRun) {
    if (Running()) {
        return;
    }
    ReplaceJob job = FormJob(dryRun);
    // A pattern that does not compile stops here, before any file is read.
    if (const std::string problem = RegexProblem(job); !problem.empty()) {
        throw Failure(problem);
    }
    runs_->Start(std::make_unique<BackgroundRun>(std::move(job)));
}

void TForm1::StopRun() {
    runs_->Stop();
}

void TForm1::RunEnded() {
    // Both pointers are taken and cleared before anything else, so that the next run's end does
    // not find this run's results. At most one is set, as a run is a preview, a replacement of
    // previewed files, or neither.
    const std::shared_ptr<PreviewRecorder> previewed = std::exchange(previewing_, nullptr);
    const std::shared_ptr<ChosenReplace> replaced = std::exchange(replacing_, nullptr);
    // A preview that was stopped or failed has nothing to show for all its files.
    if (previewed != nullptr && previewed->complete && !closeAfterRun_) {
        ShowPreview(std::move(previewed->files));
    }
    if (replaced != nullptr && replaced->LeftOut() > 0) {
        // This slot is called by the controller's signal and not through OnClick or OnTriggered,
        // so it needs its own Run around the throw.
        defaultHandler_.Run([&replaced] {
            throw Failure(FilesOf(replaced->LeftOut(), replaced->Files().size()) +
                          " left out: changed since the preview");
        });
    }
    emit runEnded();
    if (closeAfterRun_) {
        // Cleared before close(), so that if the window stays open after all, the end of a later
        // run does not close it.
        closeAfterRun_ = false;
        close();
    }
}

void TForm1::ShowFilesMenu(QPoint at) {
    if (Running()) {
        return;
    }
    const int count = lbFiles->count();
    miRemoveMissing->setEnabled(count > 0);
    miRemoveAll->setEnabled(count > 0);
    // The caption is written whole each time, so an old count does not linger: 20000 files give
    // "Remove &all 20,000", an emptied list plain "Remove &all".
    miRemoveAll->setText(count > 0 ? QStringLiteral("Remove &all ") + Count(count)
                                   : QStringLiteral("Remove &all"));
    pmFiles->popup(at);
}

void TForm1::ShowLogMenu(QPoint at) {
    // Looking at the log and copying from it go on during a run; the rest waits for its end.
    for (QAction* action :
         {miSaveLog, miClearLog, miPreviewChanges, miDryRun, miContinueAfterFailures}) {
        action->setEnabled(!Running());
    }
    runOptions_->SetEnabled(!Running());
    // The journal folder is looked at only when no run is going, and anew at each showing, since
    // each run may change what can be undone.
    miUndoLastRun->setEnabled(!Running() && LastRunToUndo(DefaultJournalFolder()));
    pmLog->popup(at);
}

void TForm1::btnAddClick() {
    if (Running()) {
        return;
    }
    const std::optional<QStringList> names = OpenDialog.Execute(this);
    // Covers a cancelled dialog and an empty choice alike; names->front() below needs at least one
    // name.
    if (!names || names->isEmpty()) {
        return;
    }
    AppendNewNames(*lbFiles, *names);
    OpenDialog.SetInitialDir(FolderOfFileName(names->front()));
}

void TForm1::btnRemoveClick() {
    if (Running()) {
        return;
    }
    const QList<QListWidgetItem*> selected = lbFiles->selectedItems();
    if (!selected.isEmpty()) {
        // takeItem hands the item over to the caller, so it has to be deleted here. Single
        // selection means there is no second item to take.
        delete lbFiles->takeItem(lbFiles->row(selected.front()));
    }
}

void TForm1::btnExitClick() {
    close();
}

void TForm1::miAddFolderClick() {
    const std::optional<QString> folder = folderDialog_.ChooseFolder(this, OpenDialog.InitialDir());
    if (!folder || folder->isEmpty()) {
        return;
    }
    // Declared after the dialog has closed, so the wait cursor covers only the walk through the
    // folders and the filling of the list. Running() is not asked here, because ShowFilesMenu
    // opens no menu during a run.
    const WaitCursor wait;
    AppendNewNames(*lbFiles, FilesInFolder(*folder));
    OpenDialog.SetInitialDir(*folder);
}

void TForm1::miRemoveMissingClick() {
    const WaitCursor wait;
    RemoveMissingFiles(*lbFiles);
}

void TForm1::miRemoveAllClick() {
    lbFiles->clear();
}

void TForm1::miSaveLogClick() {
    // Starts in the folder of the open dialog but does not change it, so saving a log elsewhere
    // leaves the next Add where it was.
    if (const std::optional<QString> name =
            saveDialog_.ChooseSaveName(this, OpenDialog.InitialDir())) {
        SaveLog(*memLog, *name);
    }
}

void TForm1::miClearLogClick() {
    // Back to the log as it is at start.
    memLog->setPlainText(QStringLiteral("Log"));
}

void TForm1::miPreviewChangesClick() {
    if (Running()) {
        return;
    }
    // Built with dryRun false although this run writes nothing: PreviewDryRun makes the dry run
    // from it, and the same job later does the real replacing.
    ReplaceJob job = FormJob(false);
    if (const std::string problem = RegexProblem(job); !problem.empty()) {
        throw Failure(problem);
    }
    auto recorder = std::make_shared<PreviewRecorder>(job.charset);
    // Has to come before the two moves below, which empty job and recorder. If Start throws,
    // previewJob_ and previewing_ also keep their former values.
    runs_->Start(PreviewDryRun(job, recorder));
    previewJob_ = std::move(job);
    previewing_ = std::move(recorder);
}

void TForm1::ShowPreview(std::vector<PreviewFile> files) {
    // Window-modal and not waited for: the event loop goes on, as for the window's other runs.
    auto* dialog = new PreviewDialog(std::move(files), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // The files are read from the dialog while it reports its acceptance; WA_DeleteOnClose
        // deletes it only later, from the event loop, so the pointer still holds.
        defaultHandler_.Run([this, dialog] { ReplacePreviewed(dialog->Files()); });
    });
    dialog->open();
}

// Uses the job as it was when the preview was made, so edits to the fields since then do not
// count. With no line left checked there may be nothing to replace, and no run starts. Files that
// changed after the preview are left out, which RunEnded reports.
void TForm1::ReplacePreviewed(const std::vector<PreviewFile>& files) {
    std::vector<PreviewFile> chosen = FilesToReplace(files);
    if (Running() || chosen.empty()) {
        return;
    }
    auto chooser = std::make_shared<ChosenReplace>(std::move(chosen));
    runs_->Start(ReplaceRun(previewJob_, chooser));
    replacing_ = std::move(chooser);
}

void TForm1::miDryRunClick() {
    StartRun(true);
}

// What Start would run now; a text the character set cannot hold fails as it would for Start.
void TForm1::miCopyCommandLineClick() {
    QApplication::clipboard()->setText(QString::fromStdString(CommandLineOf(FormJob(false))));
}

void TForm1::miUndoLastRunClick() {
    if (Running()) {
        return;
    }
    const std::string folder = DefaultJournalFolder();
    // Looked up again rather than trusting the menu item's state, as the journal may have changed
    // since the menu was shown. The question and the undo then both use this one result.
    const std::optional<RunInfo> run = LastRunToUndo(folder);
    if (!run) {
        throw Failure("No run to undo");
    }
    if (!questionBox_.Ask(this, ProgramTitle(QCoreApplication::applicationFilePath()),
                          UndoQuestion(*run))) {
        return;
    }
    // The undo's lines name the run by its texts, in the run's set as the run's own lines were.
    runs_->Start(std::make_unique<BackgroundRun>(
        [folder, run = *run](LogSink& log, const StopRequest& stop) {
            // The folder and the run's description are copied into the lambda, because the work
            // goes on after this handler and its locals are gone.
            return UndoLastRun(folder, run, log, stop);
        },
        run->files, run->charset));
}

}  // namespace br
