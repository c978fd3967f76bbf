// Stand-ins for the window's modal boxes, and small helpers for Qt tests over real files.
#pragma once

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

#include "tests/support/temp_dir.h"
#include "window/default_handler.h"
#include "window/main.h"
#include "window/open_dialog.h"
#include "window/path_dialogs.h"
#include "window/question_box.h"

namespace br::test {

// Records every error box instead of showing it.
class RecordingErrorBox : public ErrorBoxDisplay {
  public:
    struct Shown {
        QString caption;
        QString text;
    };
    void ShowError(QWidget*, const QString& caption, const QString& text) override {
        shown.push_back({caption, text});
    }
    QList<Shown> shown;
};

// Answers the open-file dialog from a script: one answer per call, cancel when none is left.
class ScriptedFileDialog : public FileDialogDisplay {
  public:
    std::optional<QStringList> ShowOpen(QWidget*, const OpenDialogSettings& settings) override {
        asked.push_back(settings);
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
    QList<std::optional<QStringList>> answers;
    QList<OpenDialogSettings> asked;
};

// Answers the folder and save dialogs from a script, one answer per call, cancel when none is
// left; records where each started.
class ScriptedPathDialogs : public FolderDialogDisplay, public SaveDialogDisplay {
  public:
    std::optional<QString> ChooseFolder(QWidget*, const QString& start) override {
        foldersAsked.push_back(start);
        return folders.isEmpty() ? std::nullopt : folders.takeFirst();
    }
    std::optional<QString> ChooseSaveName(QWidget*, const QString& start) override {
        savesAsked.push_back(start);
        return saveNames.isEmpty() ? std::nullopt : saveNames.takeFirst();
    }
    QList<std::optional<QString>> folders;
    QList<std::optional<QString>> saveNames;
    QStringList foldersAsked;
    QStringList savesAsked;
};

// Answers question boxes from a script, No when none is left; records what each asked.
class ScriptedQuestionBox : public QuestionBoxDisplay {
  public:
    bool Ask(QWidget*, const QString& caption, const QString& text) override {
        asked.push_back({caption, text});
        return !answers.isEmpty() && answers.takeFirst();
    }
    QList<bool> answers;
    QList<RecordingErrorBox::Shown> asked;
};

// Points the journals of the runs ($XDG_STATE_HOME) into a folder of its own while it lives, so
// that tests never touch the user's and each starts without runs.
class StateFolder {
  public:
    StateFolder() : saved_(qgetenv("XDG_STATE_HOME")) {
        qputenv("XDG_STATE_HOME", folder_.path().toLocal8Bit());
    }
    ~StateFolder() { qputenv("XDG_STATE_HOME", saved_); }
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

  private:
    QTemporaryDir folder_;
    QByteArray saved_;
};

// The window's parts, found by their object names as the layout names them. A part that is
// missing fails the test that looks for it.
template <typename Part>
Part* PartOf(const QObject& form, const char* name) {
    auto* part = form.findChild<Part*>(QString::fromLatin1(name));
    if (part == nullptr) {
        qFatal("The window has no %s", name);
    }
    return part;
}

class FormParts {
    const QObject& form_;  // first, as the parts are found in it

  public:
    explicit FormParts(const QObject& form) : form_(form) {}

    QListWidget* const lbFiles = PartOf<QListWidget>(form_, "lbFiles");
    QPushButton* const btnExit = PartOf<QPushButton>(form_, "btnExit");
    QPushButton* const btnAdd = PartOf<QPushButton>(form_, "btnAdd");
    QPushButton* const btnRemove = PartOf<QPushButton>(form_, "btnRemove");
    QLineEdit* const edtFind = PartOf<QLineEdit>(form_, "edtFind");
    QLineEdit* const edtReplace = PartOf<QLineEdit>(form_, "edtReplace");
    QCheckBox* const cbWhole = PartOf<QCheckBox>(form_, "cbWhole");
    QPushButton* const btnStart = PartOf<QPushButton>(form_, "btnStart");
    QCheckBox* const cbBackup = PartOf<QCheckBox>(form_, "cbBackup");
    QPlainTextEdit* const memLog = PartOf<QPlainTextEdit>(form_, "memLog");
    TOpenDialog& OpenDialog = *PartOf<TOpenDialog>(form_, "OpenDialog");
    QMenu* const pmFiles = PartOf<QMenu>(form_, "pmFiles");
    QAction* const miAddFolder = PartOf<QAction>(form_, "miAddFolder");
    QAction* const miRemoveMissing = PartOf<QAction>(form_, "miRemoveMissing");
    QAction* const miRemoveAll = PartOf<QAction>(form_, "miRemoveAll");
    QMenu* const pmLog = PartOf<QMenu>(form_, "pmLog");
    QAction* const miCopy = PartOf<QAction>(form_, "miCopy");
    QAction* const miSelectAll = PartOf<QAction>(form_, "miSelectAll");
    QAction* const miSaveLog = PartOf<QAction>(form_, "miSaveLog");
    QAction* const miClearLog = PartOf<QAction>(form_, "miClearLog");
    QAction* const miPreviewChanges = PartOf<QAction>(form_, "miPreviewChanges");
    QAction* const miDryRun = PartOf<QAction>(form_, "miDryRun");
    QAction* const miContinueAfterFailures = PartOf<QAction>(form_, "miContinueAfterFailures");
    QAction* const miUndoLastRun = PartOf<QAction>(form_, "miUndoLastRun");

    // The progress dialog of the run going on; null when none is shown.
    QProgressDialog* RunProgress() const {
        return form_.findChild<QProgressDialog*>(QStringLiteral("RunProgress"));
    }
};

// The window with recording boxes; the boxes outlive it, so its last save can still report.
struct WindowUnderTest {
    StateFolder state;
    RecordingErrorBox errors;
    ScriptedQuestionBox questions;
    ScriptedFileDialog dialog;
    ScriptedPathDialogs paths;
    TForm1 form{{errors, dialog, paths, paths, &questions}};
    FormParts ui{form};

    // A run goes on its own thread: does what starts it (Start by default) and returns once the
    // run has ended and shown everything, its error box included. False after a minute without.
    bool RunToEnd(const std::function<void()>& start = {}) {
        QSignalSpy ended(&form, &TForm1::runEnded);
        if (start) {
            start();
        } else {
            ui.btnStart->click();
        }
        return ended.size() > 0 || ended.wait(60000);
    }
    // Waits for the end of a run under way.
    bool WaitForRunEnd() {
        return QTest::qWaitFor([this] { return !form.Running(); }, 60000);
    }
};

// Right-clicks into the widget's viewport, as the mouse does.
inline void RightClick(QAbstractScrollArea& area) {
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10),
                            area.viewport()->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(area.viewport(), &click);
}

// The menu that is open now, with the captions of its items and whether each is enabled.
inline QStringList OpenMenu() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) {
        return {};
    }
    QStringList items;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            items << (action->isEnabled() ? "" : "(off) ") + action->text();
        }
    }
    return items;
}

inline void CloseMenu() {
    if (QWidget* menu = QApplication::activePopupWidget()) {
        menu->close();
    }
}

// The names in the window's file list, in order.
inline QStringList Items(const QListWidget& list) {
    QStringList items;
    for (int i = 0; i < list.count(); ++i) {
        items << list.item(i)->text();
    }
    return items;
}

// The lines of the window's log, the first ("Log") included.
inline QStringList LogLines(const TForm1& form) {
    return PartOf<QPlainTextEdit>(form, "memLog")->toPlainText().split(u'\n');
}

// Shows the window and waits until it has the focus, as a user's window has.
inline void ShowActive(QWidget& form) {
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
}

// A new, empty folder for the settings file, XDG_CONFIG_HOME pointed at it: a test that makes
// one in its init() starts as on a first start and never touches the user's settings.
inline std::unique_ptr<QTemporaryDir> FreshConfigFolder() {
    auto folder = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", folder->path().toLocal8Bit());
    return folder;
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFileInfo(path).dir().mkpath(QStringLiteral("."));
    WriteFile(path.toStdString(), bytes.toStdString());
}

inline QByteArray ReadBytes(const QString& path) {
    return Exists(path.toStdString()) ? QByteArray::fromStdString(ReadFile(path.toStdString()))
                                      : QByteArray();
}

// count files f0000.pas, f0001.pas, ... in folder, each holding bytes; their names in order.
// Enough of them that a run over them goes on for a while, each file flushed to disk.
inline QStringList WriteManyFiles(const QString& folder, int count, const QByteArray& bytes) {
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names << QDir(folder).filePath(QStringLiteral("f%1.pas").arg(i, 4, 10, QChar(u'0')));
        WriteFile(names.back().toStdString(), bytes.toStdString());
    }
    return names;
}

}  // namespace br::test
