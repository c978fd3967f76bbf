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
#include <memory>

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
    RightClick(*w.ui.memLog);
    const bool offered = QTest::qWaitFor([] { return !OpenMenu().isEmpty(); }) &&
                         OpenMenu().contains(QStringLiteral("&Undo last run"));
    CloseMenu();
    return offered;
}

}  // namespace

class UndoMenuTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        config_ = std::make_unique<QTemporaryDir>();
        br::test::UseConfigFolder(*config_);
    }

    void undoesTheLastRunOnceAskedAndLogsEachFile() {
        QTemporaryDir folder;
        const QString a = folder.filePath("a.pas");
        const QString b = folder.filePath("b.pas");
        br::test::WriteBytes(a, "unit a\n");
        br::test::WriteBytes(b, "unit b\n");
        br::test::WriteBytes(folder.filePath("b.~pa"), "an older backup\n");
        WindowUnderTest w;
        ShowActive(w.form);
        QVERIFY(!Offered(w));
        w.ui.lbFiles->addItems({a, b});
        w.ui.edtFind->setText("unit");
        w.ui.edtReplace->setText("module");
        QVERIFY(w.RunToEnd());
        QCOMPARE(br::test::ReadBytes(a), QByteArray("module a\r\n"));
        QVERIFY(Offered(w));

        w.questions.answers = {false};
        w.ui.miUndoLastRun->trigger();
        QVERIFY(!w.form.Running());
        QCOMPARE(w.questions.asked.size(), 1);
        QCOMPARE(w.questions.asked[0].text,
                 QStringLiteral("Undo run 1 (unit->module) over 2 files?\n\nEach file and its "
                                "backup are put back as they were before the run."));
        QCOMPARE(br::test::ReadBytes(a), QByteArray("module a\r\n"));

        w.questions.answers = {true};
        QVERIFY(w.RunToEnd([&w] { w.ui.miUndoLastRun->trigger(); }));
        QVERIFY(w.errors.shown.isEmpty());
        QCOMPARE(LogLines(w.form).mid(4), QStringList({"Undo of run 1: unit->module",
                                                       b + " - restored", a + " - restored"}));
        QCOMPARE(br::test::ReadBytes(a), QByteArray("unit a\n"));
        QCOMPARE(br::test::ReadBytes(b), QByteArray("unit b\n"));
        QCOMPARE(br::test::ReadBytes(folder.filePath("b.~pa")), QByteArray("an older backup\n"));
        QVERIFY(!QFile::exists(folder.filePath("a.~pa")));

        // Nothing is left to undo.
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
        w.ui.edtFind->setText("unit");
        QVERIFY(w.RunToEnd());
        br::test::WriteBytes(b, "edited\n");

        w.questions.answers = {true};
        QVERIFY(w.RunToEnd([&w] { w.ui.miUndoLastRun->trigger(); }));
        QCOMPARE(w.errors.shown.size(), 1);
        QCOMPARE(w.errors.shown[0].text, QStringLiteral("Changed since run 1."));
        QCOMPARE(LogLines(w.form).mid(4), QStringList({b + " - changed"}));
        QCOMPARE(br::test::ReadBytes(a), QByteArray(" a\r\n"));
        QCOMPARE(br::test::ReadBytes(b), QByteArray("edited\n"));
    }

    // An undo goes on its own thread as a run does: the window takes events all along, shows
    // the progress once it takes a while, and Stop ends it after a file; the next undo puts
    // back the rest.
    void aLongUndoShowsItsProgressAndStops() {
        constexpr int kFiles = 5000;
        QTemporaryDir folder;
        const QStringList files = br::test::WriteManyFiles(folder.path(), kFiles, "unit x;\n");
        WindowUnderTest w;
        ShowActive(w.form);
        w.ui.cbBackup->setChecked(false);
        w.ui.lbFiles->addItems(files);
        w.ui.edtFind->setText("unit");
        w.ui.edtReplace->setText("module");
        QVERIFY(w.RunToEnd());
        const int runLines = static_cast<int>(LogLines(w.form).size());

        w.questions.answers = {true};
        w.ui.miUndoLastRun->trigger();
        QVERIFY(w.form.Running());
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QTRY_VERIFY(w.ui.RunProgress() != nullptr || !w.form.Running());
        if (!w.form.Running()) {
            QSKIP("the undo ended within half a second: too fast a disk for this check");
        }
        QProgressDialog& progress = *w.ui.RunProgress();
        QVERIFY(progress.isVisible());
        QCOMPARE(progress.maximum(), kFiles);
        QVERIFY(progress.labelText().endsWith(QStringLiteral(" of 5000 files")));
        // Lines come while it goes.
        QTRY_VERIFY(LogLines(w.form).size() >= runLines + 3 || !w.form.Running());
        auto* stop = progress.findChild<QPushButton*>();
        QVERIFY(stop != nullptr);
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(w.WaitForRunEnd());
        QVERIFY(w.ui.RunProgress() == nullptr);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(w.errors.shown.isEmpty());

        const QStringList log = LogLines(w.form).mid(runLines);
        QCOMPARE(log.front(), QStringLiteral("Undo of run 1: unit->module"));
        static const QRegularExpression stopped(
            QStringLiteral("^Stopped after (\\d+) of %1 files$").arg(kFiles));
        const QRegularExpressionMatch match = stopped.match(log.back());
        QVERIFY2(match.hasMatch(), qPrintable(log.back()));
        const int restored = match.captured(1).toInt();
        QVERIFY(restored > 0 && restored < kFiles);
        QCOMPARE(log.size(), 1 + restored + 1);
        // The newest file first; the ones not reached keep the run's text.
        for (int i = 0; i < kFiles; ++i) {
            const bool back = i >= kFiles - restored;
            if (back) {
                QCOMPARE(log[kFiles - i], files[i] + " - restored");
            }
            QCOMPARE(br::test::ReadBytes(files[i]),
                     back ? QByteArray("unit x;\n") : QByteArray("module x;\r\n"));
        }

        QVERIFY(Offered(w));
        w.questions.answers = {true};
        QVERIFY(w.RunToEnd([&w] { w.ui.miUndoLastRun->trigger(); }));
        QVERIFY(w.errors.shown.isEmpty());
        QCOMPARE(LogLines(w.form).size(), runLines + restored + 2 + 1 + kFiles - restored);
        for (const QString& file : files) {
            QCOMPARE(br::test::ReadBytes(file), QByteArray("unit x;\n"));
        }
        QVERIFY(!Offered(w));
    }

  private:
    std::unique_ptr<QTemporaryDir> config_;
};

QTEST_MAIN(UndoMenuTest)
#include "undo_menu_test.moc"
