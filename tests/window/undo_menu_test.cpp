// "Undo last run" on the log's menu: it asks first, naming the run and its files, then puts the
// files and backups of the newest run back and logs each; a file changed since stops it.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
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
    RightClick(*w.form.memLog);
    const bool offered = QTest::qWaitFor([] { return !OpenMenu().isEmpty(); }) &&
                         OpenMenu().contains(QStringLiteral("Undo last run"));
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
        w.form.lbFiles->addItems({a, b});
        w.form.edtFind->setText("unit");
        w.form.edtReplace->setText("module");
        QVERIFY(w.RunToEnd());
        QCOMPARE(br::test::ReadBytes(a), QByteArray("module a\r\n"));
        QVERIFY(Offered(w));

        w.questions.answers = {false};
        w.form.miUndoLastRun->trigger();
        QCOMPARE(w.questions.asked.size(), 1);
        QCOMPARE(w.questions.asked[0].text,
                 QStringLiteral("Undo run 1 (unit->module) over 2 files?\n\nEach file and its "
                                "backup are put back as they were before the run."));
        QCOMPARE(br::test::ReadBytes(a), QByteArray("module a\r\n"));

        w.questions.answers = {true};
        w.form.miUndoLastRun->trigger();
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
        w.form.cbBackup->setChecked(false);
        w.form.lbFiles->addItems({a, b});
        w.form.edtFind->setText("unit");
        QVERIFY(w.RunToEnd());
        br::test::WriteBytes(b, "edited\n");

        w.questions.answers = {true};
        w.form.miUndoLastRun->trigger();
        QCOMPARE(w.errors.shown.size(), 1);
        QCOMPARE(w.errors.shown[0].text, QStringLiteral("Changed since run 1."));
        QCOMPARE(LogLines(w.form).mid(4), QStringList({b + " - changed"}));
        QCOMPARE(br::test::ReadBytes(a), QByteArray(" a\r\n"));
        QCOMPARE(br::test::ReadBytes(b), QByteArray("edited\n"));
    }

  private:
    std::unique_ptr<QTemporaryDir> config_;
};

QTEST_MAIN(UndoMenuTest)
#include "undo_menu_test.moc"
