// A run on its own thread: the log as the files are done, the inputs at rest, the progress
// dialog, Stop, closing and ending the program during a run, dry runs and runs that go on after
// failures.
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>
#include <csignal>
#include <memory>

#include "tests/support/thread_limit.h"
#include "tests/support/window_fakes.h"
#include "window/background_run.h"
#include "window/termination_signals.h"

using br::test::LogLines;
using br::test::ShowActive;
using br::test::WindowUnderTest;

namespace {

// Files with a few kilobytes after the word, so that a run of many lasts a while also with
// every core staging them.
const QByteArray kOriginal = "unit x;\n" + QByteArray("  y := z;\n").repeated(100);
const QByteArray kRewritten = "module x;\r\n" + QByteArray("  y := z;\r\n").repeated(100);
constexpr int kFiles = 20000;
// How long a stopped run may take to end: the batch being flushed when Stop comes ends first,
// which under a sanitizer on a machine busy with other tests has taken over a minute.
constexpr int kStopTimeoutMs = 180000;

// The temporary files of a run in folder: the new versions of files not yet put in place.
QStringList TemporaryFiles(const QString& folder) {
    // Hidden files are asked for too, since a name that begins with a dot would otherwise be left
    // out and a leftover overlooked.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(".batchreplace-");
}

// A window with many files listed that each need a rewrite, so that its run takes a while.
struct LongRun {
    // The order of these members matters: the files are written into the folder as it is
    // constructed just before them, and the window, declared last, is destroyed first, while the
    // folder still exists.
    QTemporaryDir folder;
    QStringList files = br::test::WriteManyFiles(folder.path(), kFiles, kOriginal);
    WindowUnderTest w;

    LongRun() {
        w.ui.lbFiles->addItems(files);
        w.ui.edtFind->setText("unit");
        w.ui.edtReplace->setText("module");
        // Without backups the folder should hold the listed files and nothing else, which
        // CheckStoppedCleanly() counts.
        w.ui.cbBackup->setChecked(false);
    }

    // Starts the run and returns once it has logged a few files.
    bool StartAndWaitForLines() {
        w.ui.btnStart->click();
        // Five lines are "Log", the header and three files. Events are handled during the wait, so
        // the log can grow; false means that the time ran out.
        return QTest::qWaitFor([this] { return LogLines(w.form).size() >= 5; });
    }

    // The run stopped after a file: the log names the files done, they and no later one are
    // rewritten, and nothing of ours is left beside them.
    void CheckStoppedCleanly() const {
        // A check that fails in this function returns from here and not from the calling test,
        // which goes on though it is already marked as failed.
        const QStringList log = LogLines(w.form);
        static const QRegularExpression stopped(
            QStringLiteral("^Stopped after (\\d+) of %1 files$").arg(kFiles));
        const QRegularExpressionMatch match = stopped.match(log.back());
        QVERIFY2(match.hasMatch(), qPrintable(log.back()));
        const int done = match.captured(1).toInt();
        // With none done or the whole list done, the run was not stopped midway and the checks
        // below would show nothing.
        QVERIFY(done > 0 && done < kFiles);
        // Two lines come before the files, "Log" and the header, and one after them. With 7 files
        // done the log has 10 lines: the files at 2 to 8 and the "Stopped after" line at 9.
        QCOMPARE(log.size(), 2 + done + 1);
        QCOMPARE(log[1], QStringLiteral("unit->module"));
        for (int i = 0; i < kFiles; ++i) {
            if (i < done) {
                QCOMPARE(log[2 + i], files[i] + " - 1 replacement(s)");
            }
            // The files done must be an unbroken stretch from the start of the list, so a file
            // rewritten but not logged, or logged but not rewritten, is caught.
            QCOMPARE(br::test::ReadBytes(files[i]), i < done ? kRewritten : kOriginal);
        }
        QVERIFY(TemporaryFiles(folder.path()).isEmpty());
        // The count finds other extra files too, whatever their names.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), kFiles);
    }
};

}  // namespace

class RunTest : public QObject {
    Q_OBJECT

  private slots:
    // Each test starts as on a first start, without a settings file.
    void init() { config_ = br::test::FreshConfigFolder(); }

    void startReturnsAtOnceAndTheLogGrowsAsFilesAreDone() {
        LongRun run;
        run.w.ui.btnStart->click();
        // No events are handled between the click and this check, so the run is already marked as
        // going when click() returns.
        QVERIFY(run.w.form.Running());
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // The lines come while the run goes, in order, each file's once it is done.
        QTRY_VERIFY(LogLines(run.w.form).size() >= 5);
        // Still running after the lines came, which shows that they were not delivered in one go
        // at the end.
        QVERIFY(run.w.form.Running());
        const QStringList early = LogLines(run.w.form);
        QCOMPARE(early.mid(0, 3),
                 QStringList({"Log", "unit->module", run.files[0] + " - 1 replacement(s)"}));
        // A file's line in the log means that its new content is already in place under its own
        // name.
        QCOMPARE(br::test::ReadBytes(run.files[0]), kRewritten);

        // StopRun() is just the request; the run ends later, so the wait below has to come before
        // the files are looked at.
        run.w.form.StopRun();
        QVERIFY(run.w.WaitForRunEnd());
        run.CheckStoppedCleanly();
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(run.w.errors.shown.isEmpty());
        // The window works as before the run.
        run.w.ui.lbFiles->clear();
        // A run with an empty list is a valid one: it logs its header, which is then the last
        // line, and ends.
        QVERIFY(run.w.RunToEnd());
        QCOMPARE(LogLines(run.w.form).back(), QStringLiteral("unit->module"));
    }

    void aRunWhoseThreadCannotStartSaysWhyAndLeavesTheWindowAsItWas() {
        LongRun run;
        {
            // The limit lasts as long as this object, so the block holds the click alone and the
            // rest of the test can start threads again.
            const br::test::NoThreadStarts noThreads;
            if (!noThreads.active()) {
                QSKIP("the limit on threads cannot be set here");
            }
            run.w.ui.btnStart->click();
        }
        QCOMPARE(run.w.errors.shown.size(), 1);
        // This is the system's own text for the error a thread start gives when the limit is
        // reached.
        QCOMPARE(run.w.errors.shown[0].text, QStringLiteral("Resource temporarily unavailable."));
        QVERIFY(!run.w.form.Running());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // The header is missing as well: a run that could not start leaves no trace in the log.
        QCOMPARE(LogLines(run.w.form), QStringList({"Log"}));
        QCOMPARE(br::test::ReadBytes(run.files[0]), kOriginal);
        // With threads again, Start starts.
        run.w.ui.lbFiles->clear();
        run.w.ui.lbFiles->addItem(run.files[0]);
        QVERIFY(run.w.RunToEnd());
        QCOMPARE(br::test::ReadBytes(run.files[0]), kRewritten);
    }

    void theInputsTakeNothingWhileARunGoes() {
        LongRun run;
        br::TForm1& form = run.w.form;
        const br::test::FormParts& ui = run.w.ui;
        ShowActive(form);
        // With the first row current, the Down and Delete keys sent below would show an effect if
        // the list took them.
        ui.lbFiles->setCurrentRow(0);
        QVERIFY(run.StartAndWaitForLines());

        QTest::mouseClick(ui.btnAdd, Qt::LeftButton);
        QTest::mouseClick(ui.btnRemove, Qt::LeftButton);
        QTest::mouseClick(ui.btnStart, Qt::LeftButton);
        QTest::mouseClick(ui.cbWhole, Qt::LeftButton);
        QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
        QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
        QTest::keyClick(&form, Qt::Key_A, Qt::AltModifier);
        QTest::keyClick(&form, Qt::Key_R, Qt::AltModifier);
        QTest::keyClicks(ui.edtFind, "abc");
        QTest::keyClick(ui.lbFiles, Qt::Key_Down);
        QTest::keyClick(ui.lbFiles, Qt::Key_Delete);
        ui.memLog->setFocus();
        QTest::keyClick(ui.memLog, Qt::Key_Return);  // Enter presses Add otherwise
        QTemporaryDir other;
        br::test::WriteBytes(other.filePath("dropped.pas"), "x");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(other.filePath("dropped.pas"))});
        // An item view gets its drag events through its viewport, so they are sent there. The drop
        // follows even though the drag was turned away, to check that it is refused by itself.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(ui.lbFiles->viewport(), &enter);
        QVERIFY(!enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ui.lbFiles->viewport(), &drop);
        // Lets work that the input may have queued take place before the checks look for its
        // effects.
        QCoreApplication::processEvents();
        // Had the run ended in the meantime, the inputs would be back in use and the checks below
        // would mean nothing.
        QVERIFY(form.Running());

        // No file dialog was opened, neither by the click on Add nor by the keys.
        QVERIFY(run.w.dialog.asked.isEmpty());
        QCOMPARE(ui.lbFiles->count(), kFiles);
        QCOMPARE(ui.lbFiles->currentRow(), 0);
        QCOMPARE(ui.edtFind->text(), QStringLiteral("unit"));
        QVERIFY(ui.cbWhole->isChecked());
        QVERIFY(!ui.cbBackup->isChecked());
        form.StopRun();
        QVERIFY(run.w.WaitForRunEnd());
        // One run only, stopped where it was asked to.
        QCOMPARE(LogLines(form).count(QStringLiteral("unit->module")), 1);
        run.CheckStoppedCleanly();

        // Afterwards they take input again.
        QTest::keyClicks(ui.edtFind, "s");
        QCOMPARE(ui.edtFind->text(), QStringLiteral("units"));
    }

    void aLongRunShowsItsProgressAndStops_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Stop") << false;
        QTest::newRow("Esc") << true;
    }

    void aLongRunShowsItsProgressAndStops() {
        QFETCH(bool, escape);
        LongRun run;
        br::TForm1& form = run.w.form;
        const br::test::FormParts& ui = run.w.ui;
        ShowActive(form);
        QElapsedTimer sinceStart;
        // The clock starts before the click, so the time measured is never shorter than the
        // dialog's real delay.
        sinceStart.start();
        ui.btnStart->click();
        QVERIFY(ui.RunProgress() == nullptr);
        // Waits for whichever comes first, the dialog or the end of the run, as a fast disk may
        // finish before the dialog is due.
        QTRY_VERIFY(ui.RunProgress() != nullptr || !form.Running());
        if (!form.Running()) {
            QSKIP("the run ended within half a second: too fast a disk for this check");
        }
        // The bound is a little under half a second, which leaves room for a timer that fires
        // slightly early.
        QVERIFY(sinceStart.elapsed() >= 450);
        QProgressDialog& progress = *ui.RunProgress();
        QVERIFY(progress.isVisible());
        QCOMPARE(progress.parentWidget(), &form);
        QCOMPARE(progress.maximum(), kFiles);
        // The counts read as in the log's "Stopped after N of 20000 files".
        static const QRegularExpression filesOf(QStringLiteral("^\\d+ of %1 files$").arg(kFiles));
        QVERIFY2(filesOf.match(progress.labelText()).hasMatch(), qPrintable(progress.labelText()));
        // The dialog must also move on while it is open, not merely appear.
        QTRY_VERIFY(progress.value() > 0);
        auto* stop = progress.findChild<QPushButton*>();
        QVERIFY(stop != nullptr);
        QCOMPARE(stop->text(), QStringLiteral("Stop"));

        if (escape) {
            QTest::keyClick(&progress, Qt::Key_Escape);
        } else {
            QTest::mouseClick(stop, Qt::LeftButton);
        }
        QVERIFY(run.w.WaitForRunEnd());
        QVERIFY(ui.RunProgress() == nullptr);
        // The dialog has to be gone from the window's children, not just hidden.
        QVERIFY(form.findChildren<QProgressDialog*>().isEmpty());
        run.CheckStoppedCleanly();
        // Esc in the progress dialog stops the run and leaves the window open, unlike Esc in the
        // window itself, which also closes it.
        QVERIFY(form.isVisible());
        QVERIFY(run.w.errors.shown.isEmpty());
    }

    void aShortRunShowsNoProgress() {
        QTemporaryDir folder;
        const QStringList files = br::test::WriteManyFiles(folder.path(), 3, kOriginal);
        WindowUnderTest w;
        w.ui.lbFiles->addItems(files);
        w.ui.edtFind->setText("unit");
        QVERIFY(w.RunToEnd());
        // Waits past the half second after which the dialog would come up, so a timer still
        // ticking after the run's end would be noticed.
        QTest::qWait(600);
        QVERIFY(w.form.findChildren<QProgressDialog*>().isEmpty());
    }

    void closingDuringARunStopsItAndThenCloses_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Exit") << "Exit";
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("Alt+X") << "Alt+X";
        QTest::newRow("close button") << "close";
    }

    void closingDuringARunStopsItAndThenCloses() {
        QFETCH(QString, how);
        LongRun run;
        br::TForm1& form = run.w.form;
        const br::test::FormParts& ui = run.w.ui;
        ShowActive(form);
        ui.edtFind->setFocus();
        QVERIFY(run.StartAndWaitForLines());
        if (how == "Exit") {
            QTest::mouseClick(ui.btnExit, Qt::LeftButton);
        } else if (how == "Esc") {
            QTest::keyClick(ui.edtFind, Qt::Key_Escape);
        } else if (how == "Alt+X") {
            // The keys go to the active window: the progress dialog once it has come up.
            QWidget* active = QApplication::activeWindow();
            // Once the progress dialog is active the shortcut has to work from there too. With no
            // active window the form gets the keys.
            QTest::keyClick(active != nullptr ? active : &form, Qt::Key_X, Qt::AltModifier);
        } else {
            form.close();
        }
        // The window waits for the file being done, then closes as always.
        QVERIFY(form.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), kStopTimeoutMs);
        QVERIFY(!form.Running());
        run.CheckStoppedCleanly();
        // The settings were saved, so the delayed close went through the same steps as an ordinary
        // one.
        QVERIFY(
            br::test::ReadBytes(config_->filePath("run_tests.INI")).contains("edtFind_Text=unit"));
    }

    void theTerminationSignalStopsTheRunAndClosesTheWindow() {
        // Has to exist before the signal is raised, since SIGTERM ends a process that does not
        // handle it.
        br::TerminationSignals termination;
        LongRun run;
        br::TForm1& form = run.w.form;
        connect(&termination, &br::TerminationSignals::received, &form,
                &br::TForm1::TerminationRequested);
        ShowActive(form);
        QVERIFY(run.StartAndWaitForLines());
        std::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), kStopTimeoutMs);
        run.CheckStoppedCleanly();
        QVERIFY(br::test::ReadBytes(config_->filePath("run_tests.INI"))
                    .contains("edtReplace_Text=module"));
    }

    void aWindowThatGoesStopsItsRun() {
        QTemporaryDir folder;
        const QStringList files = br::test::WriteManyFiles(folder.path(), kFiles, kOriginal);
        {
            // The block ends while the run is still going, so the window is destroyed with a run
            // in progress. Its destructor must not return before the run has ended, as the files
            // are read right after.
            WindowUnderTest w;
            w.ui.lbFiles->addItems(files);
            w.ui.edtFind->setText("unit");
            w.ui.btnStart->click();
            QTRY_VERIFY(w.ui.memLog->blockCount() >= 4);
        }
        // The last file is untouched, so the run was cut short and not waited out.
        QVERIFY(br::test::ReadBytes(files.back()) == kOriginal);
        QVERIFY(TemporaryFiles(folder.path()).isEmpty());
    }

    void aDryRunLogsWhatStartWouldDoAndWritesNothing() {
        QTemporaryDir folder;
        const QString a = folder.filePath("a.pas");
        const QString b = folder.filePath("b.pas");
        br::test::WriteBytes(a, "x x\n");
        br::test::WriteBytes(b, "y\n");
        WindowUnderTest w;
        w.ui.lbFiles->addItems({a, b});
        w.ui.edtFind->setText("x");
        w.ui.edtReplace->setText("z");
        // The function passed in starts the run in place of a click on Start.
        QVERIFY(w.RunToEnd([&w] { w.ui.miDryRun->trigger(); }));
        QCOMPARE(LogLines(w.form), QStringList({"Log", "x->z (dry run)", a + " - 2 replacement(s)",
                                                b + " - 0 replacement(s)"}));
        // Even the line end is still a lone LF, which a real run would have changed.
        QCOMPARE(br::test::ReadBytes(a), QByteArray("x x\n"));
        // Neither a backup nor a temporary file was made.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"a.pas", "b.pas"}));
        // Start right after is a real run again.
        QVERIFY(w.RunToEnd());
        QCOMPARE(LogLines(w.form)[4], QStringLiteral("x->z"));
        QCOMPARE(br::test::ReadBytes(a), QByteArray("z z\r\n"));
    }

    void continuingAfterFailuresLogsThemAndCountsThem() {
        QTemporaryDir folder;
        const QString a = folder.filePath("a.pas");
        const QString b = folder.filePath("b.pas");
        const QString missing = folder.filePath("missing.pas");
        const QString tooLong = folder.filePath("long.pas");
        br::test::WriteBytes(a, "x\n");
        br::test::WriteBytes(b, "x\n");
        // A single line of 5000 characters, to make a file fail for a reason other than being
        // missing.
        br::test::WriteBytes(tooLong, QByteArray(5000, 'x'));
        WindowUnderTest w;
        // The two failures stand between two good files, so the line of the last file shows that
        // the run went on past both.
        w.ui.lbFiles->addItems({a, missing, tooLong, b});
        w.ui.edtFind->setText("x");
        QVERIFY(!w.ui.miContinueAfterFailures->isChecked());
        w.ui.miContinueAfterFailures->trigger();
        QVERIFY(w.RunToEnd());
        QCOMPARE(LogLines(w.form),
                 QStringList({"Log", "x->", a + " - 1 replacement(s)",
                              missing + " - Cannot open file " + missing,
                              tooLong + " - Line too long", b + " - 1 replacement(s)"}));
        // The "x" was replaced by nothing, which leaves an empty line with its new end.
        QCOMPARE(br::test::ReadBytes(b), QByteArray("\r\n"));
        QCOMPARE(w.errors.shown.size(), 1);
        QCOMPARE(w.errors.shown[0].text, QStringLiteral("2 of 4 files failed."));

        // Without it, the first failure ends the run as always.
        w.ui.miContinueAfterFailures->trigger();
        // Cleared so that the count below is of the second run's errors alone.
        w.errors.shown.clear();
        QVERIFY(w.RunToEnd());
        // The first run left six lines: "Log", its header and four files. The first file now has 0
        // replacements, as its "x" is already gone, and nothing follows the missing file.
        QCOMPARE(LogLines(w.form).mid(6),
                 QStringList({"x->", a + " - 0 replacement(s)",
                              missing + " - Cannot open file " + missing}));
        QCOMPARE(w.errors.shown.size(), 1);
        QCOMPARE(w.errors.shown[0].text, "Cannot open file " + missing + ".");

        // It is not remembered.
        w.ui.miContinueAfterFailures->trigger();
        w.form.close();
        const QByteArray settings = br::test::ReadBytes(config_->filePath("run_tests.INI"));
        // The file has exactly eight lines; a stored switch would add at least one more.
        QCOMPARE(settings.count('\n'), 8);
    }

    // The progress counts the files the run finished, not the log's lines: a file left out as
    // binary has no line.
    void theProgressCountsFilesNotLines() {
        QTemporaryDir folder;
        const QString a = folder.filePath("a.pas");
        const QString binary = folder.filePath("b.pas");
        const QString c = folder.filePath("c.pas");
        br::test::WriteBytes(a, "unit\n");
        // The length is given because the content includes a zero byte, at which a plain string
        // would end.
        br::test::WriteBytes(binary, QByteArray("unit\0", 5));
        br::test::WriteBytes(c, "unit\n");
        br::ReplaceJob job;
        for (const QString& name : {a, binary, c}) {
            job.files.push_back(QFile::encodeName(name).toStdString());
        }
        job.findText = "unit";
        job.replaceText = "module";
        job.skipBinary = {true, true, true};
        br::BackgroundRun run(std::move(job));
        // Listens before the run starts, so that its end cannot be missed however quickly it
        // comes.
        QSignalSpy ended(&run, &br::BackgroundRun::ended);
        run.Start();
        QVERIFY(ended.wait(kStopTimeoutMs));
        // The "Log" line is missing here, as it belongs to the window and not to the run.
        QCOMPARE(run.TakeLines(), QStringList({"unit->module", a + " - 1 replacement(s)",
                                               c + " - 1 replacement(s)"}));
        // Three files are finished although two have a line. A count taken from the log would stop
        // at two.
        QCOMPARE(run.FilesFinished(), std::size_t{3});
        QCOMPARE(run.Result().skipped, std::size_t{1});
    }

  private:
    std::unique_ptr<QTemporaryDir> config_;
};

QTEST_MAIN(RunTest)
#include "run_test.moc"
