// The program's one window: the file list, the two texts, the two options, Start and the log.
#pragma once

#include <QDialog>
#include <memory>

#include "batchreplace/replace.h"
#include "settings/form_storage.h"
#include "settings/option_flags.h"
#include "window/default_handler.h"
#include "window/open_dialog.h"
#include "window/path_dialogs.h"
#include "window/question_box.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace br {

class CharsetItems;
class ChosenReplace;
class InputGuard;
struct PreviewFile;
class PreviewRecorder;
class RunController;
class RunOptionItems;

// The modal boxes the window shows; the program passes the real ones, tests their own.
struct TForm1Dialogs {
    ErrorBoxDisplay& errorBox;
    FileDialogDisplay& fileDialog;
    FolderDialogDisplay& folderDialog;
    SaveDialogDisplay& saveDialog;
    QuestionBoxDisplay* questionBox = nullptr;  // null: the real one
};

// A dialog, so that Enter presses the default button and a focused button takes Enter itself.
//
// A run goes on a thread of its own while the window stays alive: its lines appear as the files
// are done, the inputs take nothing until it ends, and closing the window stops it first. So
// does an undo.
//
// The components are the window's own; tests find them by their object names, which are the
// names below.
class TForm1 : public QDialog {
    Q_OBJECT

  public:
    explicit TForm1(TForm1Dialogs dialogs);
    ~TForm1() override;

    // Appends files to the list by the rule of Add: in order, leaving out names already listed.
    // The names are bytes as the system has them.
    void AddFiles(const QByteArrayList& names);

    // Whether a run or an undo is going.
    bool Running() const;
    // Asks a run to stop after the file it is doing; nothing when none goes.
    void StopRun();
    // The program is asked to end (SIGTERM and the like): modal boxes go, a run stops, and the
    // window closes as it does from Exit.
    void TerminationRequested();

    void setVisible(bool visible) override;

  signals:
    // A run or an undo has ended and everything it shows is shown, its error box included.
    void runEnded();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // Click handlers. A failure escapes them and is reported by the default handler.
    void btnStartClick();
    void btnAddClick();
    void btnRemoveClick();
    void btnExitClick();
    // The context menus' commands.
    void miAddFolderClick();
    void miRemoveMissingClick();
    void miRemoveAllClick();
    void miSaveLogClick();
    void miClearLogClick();
    void miPreviewChangesClick();
    void miDryRunClick();
    void miCopyCommandLineClick();
    void miUndoLastRunClick();

    void CreateComponents();
    void CreateMenus();
    void SetTabOrder();
    void OnClick(QPushButton* button, void (TForm1::*handler)());
    void OnTriggered(QAction* action, void (TForm1::*handler)());
    std::vector<FormStorage::StoredProperty> StoredProps();

    // The job the inputs ask for now.
    ReplaceJob FormJob(bool dryRun) const;
    void StartRun(bool dryRun);
    void RunEnded();
    // The preview's dialog over what its dry run found; Replace starts the run of its choices.
    void ShowPreview(std::vector<PreviewFile> files);
    void ReplacePreviewed(const std::vector<PreviewFile>& files);
    void ShowFilesMenu(QPoint at);
    void ShowLogMenu(QPoint at);

    DefaultHandler defaultHandler_;
    FolderDialogDisplay& folderDialog_;
    SaveDialogDisplay& saveDialog_;
    MessageQuestionBox realQuestionBox_;
    QuestionBoxDisplay& questionBox_;
    bool closeAfterRun_ = false;
    InputGuard* inputGuard_ = nullptr;
    // The [Options] section; its items are on the log's menu.
    OptionFlags optionFlags_;
    RunOptionItems* runOptions_ = nullptr;
    // The "Character set" submenu on the context menu of "Text to find".
    QMenu* pmCharset = nullptr;
    CharsetItems* charsets_ = nullptr;

    // The components, by their names in the layout.
    QLabel* Label1 = nullptr;
    QListWidget* lbFiles = nullptr;
    QPushButton* btnExit = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnRemove = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edtFind = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* edtReplace = nullptr;
    QCheckBox* cbWhole = nullptr;
    QPushButton* btnStart = nullptr;
    QCheckBox* cbBackup = nullptr;
    QPlainTextEdit* memLog = nullptr;
    TOpenDialog OpenDialog;
    // The context menus of the file list and the log, and their items.
    QMenu* pmFiles = nullptr;
    QAction* miAddFolder = nullptr;
    QAction* miRemoveMissing = nullptr;
    QAction* miRemoveAll = nullptr;
    QMenu* pmLog = nullptr;
    QAction* miCopy = nullptr;
    QAction* miSelectAll = nullptr;
    QAction* miSaveLog = nullptr;
    QAction* miClearLog = nullptr;
    QAction* miPreviewChanges = nullptr;
    QAction* miDryRun = nullptr;
    QAction* miCopyCommandLine = nullptr;
    QAction* miContinueAfterFailures = nullptr;
    QAction* miUndoLastRun = nullptr;
    // The job of the last preview, and what the run going on records for it or chooses by it.
    ReplaceJob previewJob_;
    std::shared_ptr<PreviewRecorder> previewing_;
    std::shared_ptr<ChosenReplace> replacing_;
    // Runs and undos with their progress; goes before the components, so a run still going
    // stops and ends while they are there.
    std::unique_ptr<RunController> runs_;
    // Last, so that it goes first: its final save still reads the components.
    FormStorage FormStorage1;
};

}  // namespace br
