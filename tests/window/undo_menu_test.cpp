// "Undo last run" on the log's menu: it asks first, naming the run and its files, then puts the
// files and backups of the newest run back and logs each; a file changed since stops it.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/window_fakes.h"

using br::test::CloseMenu;
using br::test::LogLines;
using br::test::OpenMenu;
using br::test::RightClick;
using br::test::ShowActive;
using br::test::WindowUnderTest;

namespace {

// Whether the log's menu offers the item now.
bool Offered(WindowUnderTest& w) {
    // An empty OpenMenu() means no menu is up yet, so the wait takes events until one appears. If
    // none comes in time, the && gives false, the same answer as a menu without the item.
    RightClick(*w.ui.memLog);
    const bool offered = QTest::qWaitFor([] { return !OpenMenu().isEmpty(); }) &&
                         OpenMenu().contains(QStringLiteral("&Undo last run"));
    // The answer is already held in offered, so the menu can go; left open, it would still be up
    // when the test goes on to its next step.
    CloseMenu();
    return offered;
}

}  // namespace

// Each test sets the scripted answers in questions, triggers the menu's action, and then compares
// three things: the texts asked, the boxes recorded in errors, and the lines of the log. The bytes
// on disk have the last word on whether an undo took place.
class UndoMenuTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this before each test function. The assignment removes the previous test's
    // folder with its contents once the new one is made. The tests count on starting with nothing
    // to undo: each expects its first run to be number 1.
    void init() { config_ = br::test::FreshConfigFolder(); }

    void undoesTheLastRunOnceAskedAndLogsEachFile() {
        QTemporaryDir folder;
        const QString a = folder.filePath("a.pas");
        const QString b = folder.filePath("b.pas");
        br::test::WriteBytes(a, "unit a\n");
        br::test::WriteBytes(b, "unit b\n");
        // b has a backup from before the run and a has none, so the undo must cover both cases:
        // bring back the older backup of b, and leave a without one.
        br::test::WriteBytes(folder.filePath("b.~pa"), "an older backup\n");
        WindowUnderTest w;
        ShowActive(w.form);
        QVERIFY(!Offered(w));
        w.ui.lbFiles->addItems({a, b});
        w.ui.edtFind->setText("unit");
        w.ui.edtReplace->setText("module");
        QVERIFY(w.RunToEnd());
        // The run also turns the LF into CR LF, so replacing "module" by "unit" again would not
        // give the old file back; the undo has to restore the bytes.
        QCOMPARE(br::test::ReadBytes(a), QByteArray("module a\r\n"));
        QVERIFY(Offered(w));

        // Answered no, the action starts nothing: no run is going right after the trigger, and the
        // file keeps what the run wrote.
        w.questions.answers = {false};
        w.ui.miUndoLastRun->trigger();
        QVERIFY(!w.form.Running());
        QCOMPARE(w.questions.asked.size(), 1);
        QCOMPARE(w.questions.asked[0].text,
                 QStringLiteral("Undo run 1 (unit->module) over 2 files?\n\nEach file and its "
                                "backup are put back as they were before the run."));
        QCOMPARE(br::test::ReadBytes(a), QByteArray("module a\r\n"));

        w.questions.answers = {true};
        // RunToEnd is handed what starts the run, here the menu's action, and the checks after it
        // need the undo to be over.
        QVERIFY(w.RunToEnd([&w] { w.ui.miUndoLastRun->trigger(); }));
        QVERIFY(w.errors.shown.isEmpty());
        // The first four lines were in the log before the undo. The files come back in the reverse
        // of the list's order, b before a.
        QCOMPARE(LogLines(w.form).mid(4), QStringList({"Undo of run 1: unit->module",
                                                       b + " - restored", a + " - restored"}));
        QCOMPARE(br::test::ReadBytes(a), QByteArray("unit a\n"));
        QCOMPARE(br::test::ReadBytes(b), QByteArray("unit b\n"));
        QCOMPARE(br::test::ReadBytes(folder.filePath("b.~pa")), QByteArray("an older backup\n"));
        // a had no backup before the run, so none may be left after the undo.
        QVERIFY(!QFile::exists(folder.filePath("a.~pa")));

        // Nothing is left to undo.
        QVERIFY(!Offered(w));
    }

    // Runs of several pairs in an 8-bit set, made by batchreplace-cli into the same journals:
    // the question names each as --runs does, and its texts and the undo's lines are in the
    // run's own set, whatever the locale's is.
    void aRunOfSeveralPairsIsNamedWholeInItsOwnSet() {
        QTemporaryDir folder;
        const QString a = folder.filePath("a.pas");
        const QByteArray original = "\xef\xf0\xe8 unit form\n";  // при in Windows-1251
        br::test::WriteBytes(a, original);
        WindowUnderTest w;
        const auto runCli = [&](std::vector<std::string> pairs) {
            br::test::CliRun cli{{"-e", "cp1251"}, folder.path().toStdString()};
            cli.args.insert(cli.args.end(), pairs.begin(), pairs.end());
            cli.args.push_back(a.toStdString());
            // The command-line program must write its journals where the window looks for them;
            // with another state folder the window would find no run to undo.
            cli.stateHome = qgetenv("XDG_STATE_HOME").toStdString();
            const br::test::CliResult r = br::test::RunCli(cli);
            QCOMPARE(r.exitCode, 0);
        };
        const auto question = [](int run, const char* texts) {
            return QStringLiteral(
                       "Undo run %1 (%2) over 1 file?\n\nEach file and its backup are "
                       "put back as they were before the run.")
                .arg(run)
                .arg(QString::fromUtf8(texts));
        };
        // Two pairs, so the question names the first and counts "1 more pair". The file goes from
        // "при unit form" to "ты module form", in Windows-1251 bytes and with CR LF.
        runCli({"--find", "\xef\xf0\xe8", "--replace", "\xf2\xfb", "--find", "unit", "--replace",
                "module"});
        // Declined, run 1 stays to undo, which the last part of this test relies on.
        w.questions.answers = {false};
        w.ui.miUndoLastRun->trigger();
        QCOMPARE(w.questions.asked.size(), 1);
        QCOMPARE(w.questions.asked[0].text, question(1, "при->ты and 1 more pair"));
        QCOMPARE(br::test::ReadBytes(a), QByteArray("\xf2\xfb module form\r\n"));

        // Three pairs this time, so the count becomes the plural "2 more pairs". The file now
        // reads "вы unit frame"; undoing run 2 must lead back to what run 1 left, not to the
        // original.
        runCli({"--find", "form", "--replace", "frame", "--find", "\xf2\xfb", "--replace",
                "\xe2\xfb", "--find", "module", "--replace", "unit"});
        w.questions.answers = {true};
        QVERIFY(w.RunToEnd([&w] { w.ui.miUndoLastRun->trigger(); }));
        QVERIFY(w.errors.shown.isEmpty());
        QCOMPARE(w.questions.asked.size(), 2);
        QCOMPARE(w.questions.asked[1].text, question(2, "form->frame and 2 more pairs"));
        QCOMPARE(br::test::ReadBytes(a), QByteArray("\xf2\xfb module form\r\n"));

        // With run 2 undone, run 1 is the newest one left, so the same action now asks about it,
        // in the same words as the first time.
        w.questions.answers = {true};
        QVERIFY(w.RunToEnd([&w] { w.ui.miUndoLastRun->trigger(); }));
        QVERIFY(w.errors.shown.isEmpty());
        QCOMPARE(w.questions.asked[2].text, question(1, "при->ты and 1 more pair"));
        // The runs made by batchreplace-cli add nothing to this window's log, so a single line
        // stands before those of the two undos.
        QCOMPARE(LogLines(w.form).mid(1),
                 QStringList({"Undo of run 2: form->frame and 2 more pairs", a + " - restored",
                              QString::fromUtf8("Undo of run 1: при->ты and 1 more pair"),
                              a + " - restored"}));
        QCOMPARE(br::test::ReadBytes(a), original);
        QVERIFY(!Offered(w));
    }

    void aFileChangedSinceStopsItBeforeAnythingChanges() {
        QTemporaryDir folder;
        const QString a = folder.filePath("a.pas");
        const QString b = folder.filePath("b.pas");
        br::test::WriteBytes(a, "unit a\n");
        br::test::WriteBytes(b, "unit b\n");
        WindowUnderTest w;
        w.ui.cbBackup->setChecked(false);
        w.ui.lbFiles->addItems({a, b});
        // The replacement stays empty, so the run deletes the word: "unit a\n" becomes " a\r\n".
        w.ui.edtFind->setText("unit");
        QVERIFY(w.RunToEnd());
        br::test::WriteBytes(b, "edited\n");

        w.questions.answers = {true};
        QVERIFY(w.RunToEnd([&w] { w.ui.miUndoLastRun->trigger(); }));
        // The box gives the reason and the log names the file. No "Undo of run 1" line comes
        // before it, since the undo is refused before it begins to put files back.
        QCOMPARE(w.errors.shown.size(), 1);
        QCOMPARE(w.errors.shown[0].text, QStringLiteral("Changed since run 1."));
        QCOMPARE(LogLines(w.form).mid(4), QStringList({b + " - changed"}));
        QCOMPARE(br::test::ReadBytes(a), QByteArray(" a\r\n"));
        QCOMPARE(br::test::ReadBytes(b), QByteArray("edited\n"));
    }

    // An undo goes on its own thread as a run does: the window takes events all along and
    // shows the progress once it takes a while, with Stop. Stopped before it puts back a file,
    // it changes nothing and the run stays to undo; once it puts files back it completes, so
    // that no undo is left halfway.
    void aLongUndoShowsItsProgressAndStops() {
        // Enough files that a stop can come while the undo is still going. How far it gets depends
        // on the machine, so both outcomes are accepted below, but never a mixture of the two.
        constexpr int kFiles = 5000;
        const QByteArray original = "unit x;\n";
        const QByteArray rewritten = "module x;\r\n";
        QTemporaryDir folder;
        const QStringList files = br::test::WriteManyFiles(folder.path(), kFiles, original);
        WindowUnderTest w;
        ShowActive(w.form);
        w.ui.cbBackup->setChecked(false);
        w.ui.lbFiles->addItems(files);
        w.ui.edtFind->setText("unit");
        w.ui.edtReplace->setText("module");
        QVERIFY(w.RunToEnd());
        // Every file as the run left it, or every file put back: nothing in between.
        const auto allAre = [&files](const QByteArray& bytes) {
            return std::all_of(files.begin(), files.end(), [&bytes](const QString& file) {
                return br::test::ReadBytes(file) == bytes;
            });
        };
        // The count is 0 whenever a stop takes effect, because an undo that has put back a file no
        // longer stops.
        const QString stoppedLine = QStringLiteral("Stopped after 0 of %1 files").arg(kFiles);

        // Stopped at once, while it plans.
        qsizetype logged = LogLines(w.form).size();
        w.questions.answers = {true};
        w.ui.miUndoLastRun->trigger();
        // The action returns while the undo goes on in its own thread; the busy cursor is there
        // until the run's end.
        QVERIFY(w.form.Running());
        QVERIFY(QApplication::overrideCursor() != nullptr);
        // This asks for the stop and does not wait, so the end must be awaited before the log and
        // the files are read.
        w.form.StopRun();
        QVERIFY(w.WaitForRunEnd());
        QVERIFY(w.errors.shown.isEmpty());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // The menu tells which of the two won: the item is gone once the undo has completed and
        // still there if the stop came first.
        bool undone = !Offered(w);
        if (undone) {
            qInfo("the undo had put back its first file before the stop came");
            QVERIFY(allAre(original));
        } else {
            QCOMPARE(LogLines(w.form).mid(logged), QStringList({stoppedLine}));
            QVERIFY(allAre(rewritten));
        }

        // Stopped from its progress dialog.
        if (!undone) {
            logged = LogLines(w.form).size();
            w.questions.answers = {true};
            w.ui.miUndoLastRun->trigger();
            QVERIFY(w.form.Running());
            // The dialog comes up only when the undo takes a while. The second condition ends the
            // wait if the undo is over before that, so a fast machine does not fail here.
            QTRY_VERIFY(w.ui.RunProgress() != nullptr || !w.form.Running());
            if (w.ui.RunProgress() != nullptr) {
                QProgressDialog& progress = *w.ui.RunProgress();
                QVERIFY(progress.isVisible());
                QCOMPARE(progress.maximum(), kFiles);
                // The number is written out here, so it must be changed together with kFiles.
                QVERIFY(progress.labelText().endsWith(QStringLiteral(" of 5000 files")));
                auto* stop = progress.findChild<QPushButton*>();
                QVERIFY(stop != nullptr);
                QCOMPARE(stop->text(), QStringLiteral("Stop"));
                QTest::mouseClick(stop, Qt::LeftButton);
            }
            QVERIFY(w.WaitForRunEnd());
            // The dialog goes with the run, so the reference taken above must not be used from
            // here on.
            QVERIFY(w.ui.RunProgress() == nullptr);
            QVERIFY(w.errors.shown.isEmpty());
            const QStringList log = LogLines(w.form).mid(logged);
            undone = !Offered(w);
            if (undone) {
                // One heading and one line per file, 5001 in all. The last line names the first
                // file, as files are put back in reverse order.
                QCOMPARE(log.size(), 1 + kFiles);
                QCOMPARE(log.front(), QStringLiteral("Undo of run 1: unit->module"));
                QCOMPARE(log.back(), files.front() + " - restored");
                QVERIFY(allAre(original));
            } else {
                QCOMPARE(log, QStringList({stoppedLine}));
                QVERIFY(allAre(rewritten));
            }
        }

        // The run stays to undo until an undo completes.
        if (!undone) {
            w.questions.answers = {true};
            // Left alone this time, the undo must complete: the earlier stops may not have used up
            // the run's journal.
            QVERIFY(w.RunToEnd([&w] { w.ui.miUndoLastRun->trigger(); }));
            QVERIFY(w.errors.shown.isEmpty());
            QVERIFY(allAre(original));
        }
        QVERIFY(!Offered(w));
    }

  private:
    // Owns the current test's folder, which QTemporaryDir deletes when it is destroyed; it has to
    // outlive the windows the test makes.
    std::unique_ptr<QTemporaryDir> config_;
};

// Makes the application object the widgets need and runs the private slots as tests, apart from
// init. The .moc is included below because a class with Q_OBJECT is declared in this .cpp.
QTEST_MAIN(UndoMenuTest)
#include "undo_menu_test.moc"
