// The context menus of the file list and the log.
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "tests/support/window_fakes.h"

using br::test::CloseMenu;
using br::test::Items;
using br::test::LogLines;
using br::test::OpenMenu;
using br::test::RightClick;
using br::test::ShowActive;
using br::test::WindowUnderTest;

class ContextMenuTest : public QObject {
    Q_OBJECT

  private slots:
    // Each test starts as on a first start, without a settings file.
    void init() {
        config_ = std::make_unique<QTemporaryDir>();
        br::test::UseConfigFolder(*config_);
    }

    void cleanup() { CloseMenu(); }

    void theListMenuCountsTheFiles_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("none") << 0
                              << QStringList{"Add folder ...", "(off) Remove missing files",
                                             "(off) Remove all"};
        QTest::newRow("one") << 1
                             << QStringList{"Add folder ...", "Remove missing files",
                                            "Remove all 1"};
        QTest::newRow("many") << 20000
                              << QStringList{"Add folder ...", "Remove missing files",
                                             "Remove all 20,000"};
    }

    void theListMenuCountsTheFiles() {
        QFETCH(int, files);
        QFETCH(QStringList, items);
        WindowUnderTest w;
        ShowActive(w.form);
        QStringList names;
        for (int i = 0; i < files; ++i) {
            names << QStringLiteral("/src/f%1.pas").arg(i);
        }
        w.form.lbFiles->addItems(names);
        RightClick(*w.form.lbFiles);
        QTRY_COMPARE(OpenMenu(), items);
        QCOMPARE(QApplication::activePopupWidget(), w.form.pmFiles);
        CloseMenu();

        // From the Menu key, where the list is rather than where the mouse is.
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(5000, 5000));
        QCoreApplication::sendEvent(w.form.lbFiles, &key);
        QTRY_COMPARE(OpenMenu(), items);
        QVERIFY(
            w.form.lbFiles->rect().contains(w.form.lbFiles->mapFromGlobal(w.form.pmFiles->pos())));

        if (files > 0) {
            w.form.pmFiles->close();
            w.form.miRemoveAll->trigger();
            QCOMPARE(w.form.lbFiles->count(), 0);
        }
    }

    void addFolderAddsItsFilesByTheRuleOfAdd() {
        QTemporaryDir folder;
        const QString root = folder.path();
        for (const char* name : {"b.pas", "A.pas", ".hidden.pas", "sub/c.txt", "sub/deeper/d.pas",
                                 ".hid/e.pas", ".git/f.pas"}) {
            br::test::WriteBytes(QDir(root).filePath(name), "x");
        }
        WindowUnderTest w;
        w.form.OpenDialog.SetInitialDir("/start");
        w.form.lbFiles->addItem(root + "/b.PAS");
        w.paths.folders = {std::nullopt, root};

        w.form.miAddFolder->trigger();  // cancelled
        QCOMPARE(Items(*w.form.lbFiles), QStringList({root + "/b.PAS"}));
        QCOMPARE(w.form.OpenDialog.InitialDir(), QStringLiteral("/start"));

        w.form.miAddFolder->trigger();
        QCOMPARE(w.paths.foldersAsked, QStringList({"/start", "/start"}));
        // Sorted by name, each folder's files before its folders; hidden ones and names listed
        // in other capitals left out.
        QCOMPARE(Items(*w.form.lbFiles),
                 QStringList({root + "/b.PAS", root + "/A.pas", root + "/sub/c.txt",
                              root + "/sub/deeper/d.pas"}));
        QCOMPARE(w.form.OpenDialog.InitialDir(), root);
        QVERIFY(w.errors.shown.isEmpty());
    }

    void removeMissingFilesKeepsTheOthersInOrder() {
        QTemporaryDir folder;
        const QString a = folder.filePath("a.pas");
        const QString b = folder.filePath("b.pas");
        const QString dangling = folder.filePath("dangling.pas");
        br::test::WriteBytes(a, "x");
        br::test::WriteBytes(b, "x");
        QVERIFY(QFile::link(folder.filePath("gone.pas"), dangling));
        WindowUnderTest w;
        w.form.lbFiles->addItems({folder.filePath("missing.pas"), b, dangling, a, "/no/such"});
        w.form.miRemoveMissing->trigger();
        QCOMPARE(Items(*w.form.lbFiles), QStringList({b, a}));
    }

    void theLogMenuCopiesSavesAndClears() {
        QTemporaryDir folder;
        WindowUnderTest w;
        ShowActive(w.form);
        QVERIFY(w.RunToEnd());
        RightClick(*w.form.memLog);
        QTRY_COMPARE(OpenMenu(),
                     QStringList({"(off) Copy", "Select all", "Save log as ...", "Clear log",
                                  "Dry run", "Continue after failures", "(off) Undo last run"}));
        QCOMPARE(QApplication::activePopupWidget(), w.form.pmLog);
        CloseMenu();

        w.form.miSelectAll->trigger();
        w.form.miCopy->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Log\n->"));

        const QString saved = folder.filePath("run.log");
        w.form.OpenDialog.SetInitialDir(folder.path());
        w.paths.saveNames = {std::nullopt, saved, folder.filePath("no/such/folder/run.log")};
        w.form.miSaveLog->trigger();  // cancelled
        QVERIFY(!QFile::exists(saved));
        w.form.miSaveLog->trigger();
        QCOMPARE(w.paths.savesAsked, QStringList({folder.path(), folder.path()}));
        QCOMPARE(br::test::ReadBytes(saved), QByteArray("Log\n->\n"));
        w.form.miSaveLog->trigger();
        QCOMPARE(w.errors.shown.size(), 1);
        QCOMPARE(w.errors.shown[0].text,
                 "Cannot create file " + folder.filePath("no/such/folder/run.log") + ".");

        // Cleared back to how it starts; the next run comes below.
        w.form.miClearLog->trigger();
        QCOMPARE(LogLines(w.form), QStringList({"Log"}));
        QVERIFY(w.RunToEnd());
        QCOMPARE(LogLines(w.form), QStringList({"Log", "->"}));
    }

    void duringARunTheLogCanOnlyBeReadAndTheListNotAtAll() {
        QTemporaryDir folder;
        const QStringList files = br::test::WriteManyFiles(folder.path(), 5000, "unit\n");
        WindowUnderTest w;
        ShowActive(w.form);
        w.form.lbFiles->addItems(files);
        w.form.edtFind->setText("unit");
        w.form.btnStart->click();
        QVERIFY(w.form.Running());

        RightClick(*w.form.lbFiles);
        QCoreApplication::processEvents();
        QVERIFY(QApplication::activePopupWidget() == nullptr);
        RightClick(*w.form.memLog);
        QTRY_COMPARE(
            OpenMenu(),
            QStringList({"(off) Copy", "Select all", "(off) Save log as ...", "(off) Clear log",
                         "(off) Dry run", "(off) Continue after failures", "(off) Undo last run"}));
        CloseMenu();
        w.form.StopRun();
        QVERIFY(w.WaitForRunEnd());
    }

  private:
    std::unique_ptr<QTemporaryDir> config_;
};

QTEST_MAIN(ContextMenuTest)
#include "context_menu_test.moc"
