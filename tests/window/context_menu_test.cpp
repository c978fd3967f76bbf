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

// Opens the context menus of the file list and of the log with real events and checks their
// entries, which ones are off, and what triggering them does. A test fills a window of its own,
// scripts the answers of the folder and save dialogs in w.paths, triggers menu actions directly,
// and then reads the list, the log, the clipboard or the files on disk. Error boxes land in
// w.errors. OpenMenu returns the captions of the open popup, with "(off) " before a disabled
// entry, so one comparison covers text, order and state.
class ContextMenuTest : public QObject {
    Q_OBJECT

  private slots:
    // Each test starts as on a first start, without a settings file.
    void init() { config_ = br::test::FreshConfigFolder(); }

    // Qt Test calls this after each test and each data row, also when a failed check has returned
    // from the test before its own CloseMenu.
    void cleanup() { CloseMenu(); }

    void theListMenuCountsTheFiles_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("none") << 0
                              << QStringList{"Add &folder ...", "(off) Remove &missing files",
                                             "(off) Remove &all"};
        QTest::newRow("one") << 1
                             << QStringList{"Add &folder ...", "Remove &missing files",
                                            "Remove &all 1"};
        QTest::newRow("many") << 20000
                              << QStringList{"Add &folder ...", "Remove &missing files",
                                             "Remove &all 20,000"};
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
        w.ui.lbFiles->addItems(names);
        RightClick(*w.ui.lbFiles);
        QTRY_COMPARE(OpenMenu(), items);
        QCOMPARE(QApplication::activePopupWidget(), w.ui.pmFiles);
        CloseMenu();

        // From the Menu key, where the list is rather than where the mouse is.
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(5000, 5000));
        // The event's global position, (5000, 5000), is off the list, so the menu opens inside the
        // list only if that position is passed over.
        QCoreApplication::sendEvent(w.ui.lbFiles, &key);
        QTRY_COMPARE(OpenMenu(), items);
        QVERIFY(w.ui.lbFiles->rect().contains(w.ui.lbFiles->mapFromGlobal(w.ui.pmFiles->pos())));

        // Row "none" stops here: its Remove all is disabled, and triggering a disabled action does
        // nothing.
        if (files > 0) {
            w.ui.pmFiles->close();
            w.ui.miRemoveAll->trigger();
            QCOMPARE(w.ui.lbFiles->count(), 0);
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
        w.ui.OpenDialog.SetInitialDir("/start");
        // This name differs from b.pas on disk only in capitals, so the walk finds b.pas and must
        // not list it a second time.
        w.ui.lbFiles->addItem(root + "/b.PAS");
        w.paths.folders = {std::nullopt, root};

        w.ui.miAddFolder->trigger();  // cancelled
        QCOMPARE(Items(*w.ui.lbFiles), QStringList({root + "/b.PAS"}));
        QCOMPARE(w.ui.OpenDialog.InitialDir(), QStringLiteral("/start"));

        w.ui.miAddFolder->trigger();
        // The second dialog starts at /start again because the cancelled one left the start folder
        // alone.
        QCOMPARE(w.paths.foldersAsked, QStringList({"/start", "/start"}));
        // Sorted by name, each folder's files before its folders; hidden ones and names listed
        // in other capitals left out.
        QCOMPARE(Items(*w.ui.lbFiles),
                 QStringList({root + "/b.PAS", root + "/A.pas", root + "/sub/c.txt",
                              root + "/sub/deeper/d.pas"}));
        QCOMPARE(w.ui.OpenDialog.InitialDir(), root);
        QVERIFY(w.errors.shown.isEmpty());
    }

    void removeMissingFilesKeepsTheOthersInOrder() {
        QTemporaryDir folder;
        const QString a = folder.filePath("a.pas");
        const QString b = folder.filePath("b.pas");
        const QString dangling = folder.filePath("dangling.pas");
        br::test::WriteBytes(a, "x");
        br::test::WriteBytes(b, "x");
        // The link is named dangling.pas and points to gone.pas, which is never created; the name
        // is in the folder, yet no file can be reached through it, so it counts as missing.
        QVERIFY(QFile::link(folder.filePath("gone.pas"), dangling));
        WindowUnderTest w;
        // b stands before a here, so a result of b, a shows the old order kept and not a sorted
        // one.
        w.ui.lbFiles->addItems({folder.filePath("missing.pas"), b, dangling, a, "/no/such"});
        w.ui.miRemoveMissing->trigger();
        QCOMPARE(Items(*w.ui.lbFiles), QStringList({b, a}));
    }

    void theLogMenuCopiesSavesAndClears() {
        QTemporaryDir folder;
        WindowUnderTest w;
        ShowActive(w.form);
        QVERIFY(w.RunToEnd());
        RightClick(*w.ui.memLog);
        QTRY_COMPARE(OpenMenu(),
                     QStringList({"(off) &Copy", "Select &all", "&Save log as ...", "C&lear log",
                                  "&Preview changes ...", "&Dry run", "Copy as co&mmand line",
                                  "Co&ntinue after failures", "&Keep line ends", "No size l&imits",
                                  "(off) &Undo last run"}));
        QCOMPARE(QApplication::activePopupWidget(), w.ui.pmLog);
        CloseMenu();

        w.ui.miSelectAll->trigger();
        w.ui.miCopy->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Log\n->"));

        const QString saved = folder.filePath("run.log");
        w.ui.OpenDialog.SetInitialDir(folder.path());
        // Three saves take these in turn: cancel, a file that can be written, and a file in a
        // folder that does not exist.
        w.paths.saveNames = {std::nullopt, saved, folder.filePath("no/such/folder/run.log")};
        w.ui.miSaveLog->trigger();  // cancelled
        QVERIFY(!QFile::exists(saved));
        w.ui.miSaveLog->trigger();
        QCOMPARE(w.paths.savesAsked, QStringList({folder.path(), folder.path()}));
        // The file ends its last line with a newline, which the copied text above does not have.
        QCOMPARE(br::test::ReadBytes(saved), QByteArray("Log\n->\n"));
        w.ui.miSaveLog->trigger();
        QCOMPARE(w.errors.shown.size(), 1);
        QCOMPARE(w.errors.shown[0].text,
                 "Cannot create file " + folder.filePath("no/such/folder/run.log") + ".");

        // Cleared back to how it starts; the next run comes below.
        w.ui.miClearLog->trigger();
        QCOMPARE(LogLines(w.form), QStringList({"Log"}));
        QVERIFY(w.RunToEnd());
        QCOMPARE(LogLines(w.form), QStringList({"Log", "->"}));
    }

    void duringARunTheLogCanOnlyBeReadAndTheListNotAtAll() {
        QTemporaryDir folder;
        // Enough files that the run is still going while both menus are tried.
        const QStringList files = br::test::WriteManyFiles(folder.path(), 5000, "unit\n");
        WindowUnderTest w;
        ShowActive(w.form);
        w.ui.lbFiles->addItems(files);
        w.ui.edtFind->setText("unit");
        w.ui.btnStart->click();
        QVERIFY(w.form.Running());

        RightClick(*w.ui.lbFiles);
        // Gives a menu the chance to open; without it the check for no popup could pass before one
        // had time to appear.
        QCoreApplication::processEvents();
        QVERIFY(QApplication::activePopupWidget() == nullptr);
        RightClick(*w.ui.memLog);
        QTRY_COMPARE(OpenMenu(),
                     QStringList({"(off) &Copy", "Select &all", "(off) &Save log as ...",
                                  "(off) C&lear log", "(off) &Preview changes ...",
                                  "(off) &Dry run", "Copy as co&mmand line",
                                  "(off) Co&ntinue after failures", "(off) &Keep line ends",
                                  "(off) No size l&imits", "(off) &Undo last run"}));
        CloseMenu();
        // The stop and the wait let the run end while the window and the folder it works on still
        // exist.
        w.form.StopRun();
        QVERIFY(w.WaitForRunEnd());
    }

  private:
    // Held until the next init replaces it. QTemporaryDir deletes its folder when destroyed, so it
    // has to outlive the test's window, which may still save settings as it goes.
    std::unique_ptr<QTemporaryDir> config_;
};

QTEST_MAIN(ContextMenuTest)
#include "context_menu_test.moc"
