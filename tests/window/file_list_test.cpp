// The file list commands: Add through the open-file dialog, Remove, and files dropped on the list.
#include <QDir>
#include <QFileDialog>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QtTest>
#include <cstdlib>
#include <memory>

#include "tests/support/window_fakes.h"
#include "window/file_list.h"

using br::test::Items;
using br::test::WindowUnderTest;

namespace {

// Checks how names get into the file list and out of it again: the Add button with scripted dialog
// answers, Add folder, drops, Remove and the Delete key. The tests compare the list, and often the
// start folder kept in OpenDialog, with what is expected. Drop sends a drag-enter and then a drop;
// sendEvent returns once the event is handled, so the mime data may live on the stack. WalkedTree
// builds a git work tree and names the files a walk should give, for both Add folder and a dropped
// folder. NameFiltersOf, FolderOfFileName and ConfigureFileDialog are also called directly.
void Drop(QWidget& target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    // A drop comes after the drag has entered the widget, as from a file manager.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
}

// A git work tree with one file of each kind the command line's walk leaves out, and the files
// it takes, in its order.
struct WalkedTree {
    // Declared before root, which is filled from it. The folder is deleted with the struct, so a
    // test keeps the tree until its checks are done.
    QTemporaryDir folder;
    QString root = folder.path();
    // Stays empty if the git commands fail, since QCOMPARE then returns from the constructor.
    QStringList taken;

    WalkedTree() {
        // The length is given because the bytes contain zeros, at which a plain string conversion
        // would stop.
        const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        const struct {
            const char* name;
            QByteArray bytes;
        } files[] = {
            {"a.pas", "unit"},       {"a.~pa", "unit"},       {"logo.png", png},
            {".hidden.pas", "unit"}, {"x.log", "unit"},       {"kept.log", "unit"},
            {"sub/b.pas", "unit"},   {"build/o.pas", "unit"}, {".gitignore", "*.log\nbuild/\n"},
        };
        for (const auto& file : files) {
            br::test::WriteBytes(QDir(root).filePath(file.name), file.bytes);
        }
        const QString git = "git -C '" + root + "' ";
        // kept.log matches *.log, so git adds it only with -f; once tracked it is no longer
        // ignored and the walk takes it, unlike x.log.
        QCOMPARE(std::system(qPrintable(git + "init -q && " + git + "add -f kept.log")), 0);
        // Of the nine files these three remain: .hidden.pas and .gitignore are hidden, x.log and
        // build/o.pas are ignored, logo.png is binary and a.~pa is a backup.
        taken = QStringList{root + "/a.pas", root + "/kept.log", root + "/sub/b.pas"};
    }
};

}  // namespace

class FileListTest : public QObject {
    Q_OBJECT

  private slots:
    // Each test starts as on a first start, without a settings file.
    void init() { config_ = br::test::FreshConfigFolder(); }

    void cancelChangesNothing() {
        WindowUnderTest w;
        w.ui.OpenDialog.SetInitialDir("/old");
        w.dialog.answers = {std::nullopt};
        w.ui.btnAdd->click();
        QCOMPARE(w.dialog.asked.size(), 1);
        QCOMPARE(w.ui.lbFiles->count(), 0);
        QCOMPARE(w.ui.OpenDialog.InitialDir(), QStringLiteral("/old"));
    }

    void addAppendsNewNamesAndMovesTheFolder() {
        WindowUnderTest w;
        w.ui.lbFiles->addItem("/src/Unit1.pas");
        // Two answers for two clicks on Add. In the first, UNIT1.PAS is listed already and B.PAS
        // repeats b.pas, so four of its six names are new.
        w.dialog.answers = {
            QStringList{"/src/UNIT1.PAS", "/src/b.pas", "/src/B.PAS", "/src/\u00e9.pas",
                        "/src/\u00c9.pas", "/src/b.pasx"},
            QStringList{"/other/x.txt"},
        };
        w.ui.btnAdd->click();
        // Listed names in other capitals stay out, also those added in the same choice; the
        // accented letters are not ASCII and so differ by case.
        QCOMPARE(Items(*w.ui.lbFiles),
                 QStringList({"/src/Unit1.pas", "/src/b.pas", "/src/\u00e9.pas", "/src/\u00c9.pas",
                              "/src/b.pasx"}));
        // The folder follows the first chosen name even when that one was already listed.
        QCOMPARE(w.ui.OpenDialog.InitialDir(), QStringLiteral("/src"));

        w.ui.btnAdd->click();
        QCOMPARE(w.dialog.asked[0].initialDir, QString());
        QCOMPARE(w.dialog.asked[1].initialDir, QStringLiteral("/src"));
        QCOMPARE(Items(*w.ui.lbFiles).last(), QStringLiteral("/other/x.txt"));
        QCOMPARE(w.ui.OpenDialog.InitialDir(), QStringLiteral("/other"));
    }

    void twentyThousandNamesOntoTwentyThousand() {
        WindowUnderTest w;
        QStringList listed;
        QStringList chosen;
        QStringList expected;
        for (int i = 0; i < 20000; ++i) {
            listed << QStringLiteral("/src/d%1/Unit%2.pas").arg(i % 100).arg(i);
        }
        expected = listed;
        // For i = 0 the choice is /SRC/D0/UNIT0.PAS, a repeat of /src/d0/Unit0.pas; for i = 1 it
        // is /src/d1/new1.pas and /src/D1/NEW1.pas, of which the first is added. In total 30,000
        // names are chosen and 10,000 of them join the list.
        for (int i = 0; i < 20000; ++i) {
            // Every other one is listed already, in other capitals; each new one comes twice.
            if (i % 2 == 0) {
                chosen << QStringLiteral("/SRC/D%1/UNIT%2.PAS").arg(i % 100).arg(i);
            } else {
                chosen << QStringLiteral("/src/d%1/new%2.pas").arg(i % 100).arg(i)
                       << QStringLiteral("/src/D%1/NEW%2.pas").arg(i % 100).arg(i);
                expected << chosen[chosen.size() - 2];
            }
        }
        w.ui.lbFiles->addItems(listed);
        w.dialog.answers = {chosen};
        w.ui.btnAdd->click();
        QCOMPARE(Items(*w.ui.lbFiles), expected);
    }

    void theDialogGetsTheAddSettings() {
        WindowUnderTest w;
        // No answer is scripted, so the dialog cancels, but it records its settings first.
        w.ui.btnAdd->click();
        const br::OpenDialogSettings& asked = w.dialog.asked.at(0);
        QCOMPARE(asked.nameFilters, QStringList({"All files (*)", "Pascal sources (*.pas *.dpr)",
                                                 "Text files (*.txt)"}));
        // Counted from 0: the preselected filter is Pascal sources, not All files.
        QCOMPARE(asked.filterIndex, 1);
        QCOMPARE(asked.defaultSuffix, QStringLiteral("pas"));
    }

    void theRealDialogIsConfigured() {
        QTemporaryDir folder;
        WindowUnderTest w;
        QFileDialog dialog;
        br::ConfigureFileDialog(dialog, w.ui.OpenDialog.Settings());
        QCOMPARE(dialog.nameFilters(), w.ui.OpenDialog.Settings().nameFilters);
        QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("Pascal sources (*.pas *.dpr)"));
        QCOMPARE(dialog.defaultSuffix(), QStringLiteral("pas"));
        QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFiles);
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);
        // With no start folder set, the dialog stays at the current one.
        QCOMPARE(dialog.directory(), QDir::current());

        w.ui.OpenDialog.SetInitialDir(folder.path());
        br::ConfigureFileDialog(dialog, w.ui.OpenDialog.Settings());
        QCOMPARE(dialog.directory(), QDir(folder.path()));
    }

    void nameFiltersFromBarSeparatedText_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("nameFilters");
        // The pattern in the description gives way to the one after the bar, and *.* becomes *,
        // which also matches names without a dot.
        QTest::newRow("patterns in description")
            << "All files (*.*)|*.*" << QStringList{"All files (*)"};
        QTest::newRow("several patterns")
            << "Pascal sources|*.pas;*.dpr" << QStringList{"Pascal sources (*.pas *.dpr)"};
        QTest::newRow("two entries") << "A|*.a|B|*.b" << QStringList{"A (*.a)", "B (*.b)"};
    }

    void nameFiltersFromBarSeparatedText() {
        QFETCH(QString, filter);
        QFETCH(QStringList, nameFilters);
        QCOMPARE(br::NameFiltersOf(filter), nameFilters);
    }

    void folderOfTheFirstName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::newRow("file in folder") << "/src/unit1.pas"
                                        << "/src";
        QTest::newRow("file in root") << "/x.pas"
                                      << "/";
        QTest::newRow("deeper") << "/a/b/c.txt"
                                << "/a/b";
        QTest::newRow("double slash") << "//x"
                                      << "/";
        QTest::newRow("no folder") << "unit1.pas"
                                   << "";
        QTest::newRow("drive folder") << "C:\\SRC\\UNIT1.PAS"
                                      << "C:\\SRC";
        QTest::newRow("drive root") << "C:\\X.PAS"
                                    << "C:\\";
        QTest::newRow("drive only") << "C:X.PAS"
                                    << "C:";
        QTest::newRow("three characters, no drive") << "ab/x"
                                                    << "ab";
    }

    void folderOfTheFirstName() {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QCOMPARE(br::FolderOfFileName(name), folder);
    }

    void removeTakesTheSelectedName() {
        WindowUnderTest w;
        w.ui.btnRemove->click();  // empty list
        QCOMPARE(w.ui.lbFiles->count(), 0);

        w.ui.lbFiles->addItems({"/a", "/b", "/c"});
        w.ui.btnRemove->click();  // nothing selected
        QCOMPARE(Items(*w.ui.lbFiles), QStringList({"/a", "/b", "/c"}));

        // Selects the item without making it the current one; Remove goes by the selection.
        w.ui.lbFiles->item(1)->setSelected(true);
        w.ui.btnRemove->click();
        QCOMPARE(Items(*w.ui.lbFiles), QStringList({"/a", "/c"}));
    }

    // Delete in the list does what Remove does; elsewhere it is the widget's own key.
    void deleteInTheListRemovesTheSelectedName() {
        WindowUnderTest w;
        br::test::ShowActive(w.form);
        w.ui.lbFiles->addItems({"/a", "/b", "/c"});
        w.ui.lbFiles->setFocus();
        QTest::keyClick(w.ui.lbFiles, Qt::Key_Delete);  // nothing selected
        QCOMPARE(Items(*w.ui.lbFiles), QStringList({"/a", "/b", "/c"}));
        // Home goes to /a and Down to /b, which is selected as it becomes current.
        QTest::keyClick(w.ui.lbFiles, Qt::Key_Home);
        QTest::keyClick(w.ui.lbFiles, Qt::Key_Down);
        QTest::keyClick(w.ui.lbFiles, Qt::Key_Delete);
        QCOMPARE(Items(*w.ui.lbFiles), QStringList({"/a", "/c"}));

        // /a is selected while the key goes to the edit, so a Delete that reached the list would
        // show.
        w.ui.lbFiles->setCurrentRow(0);
        w.ui.edtFind->setText("unit");
        w.ui.edtFind->setFocus();
        // setText leaves the cursor at the end, where Delete has nothing to remove.
        w.ui.edtFind->setCursorPosition(0);
        QTest::keyClick(w.ui.edtFind, Qt::Key_Delete);
        QCOMPARE(w.ui.edtFind->text(), QStringLiteral("nit"));
        QCOMPARE(Items(*w.ui.lbFiles), QStringList({"/a", "/c"}));
    }

    void droppedFilesJoinTheList() {
        QTemporaryDir folder;
        const QString a = folder.filePath("a.pas");
        const QString b = folder.filePath("b.pas");
        br::test::WriteBytes(a, "x");
        br::test::WriteBytes(b, "y");
        QDir(folder.path()).mkdir("sub");
        WindowUnderTest w;
        w.ui.lbFiles->addItem(a);
        w.ui.OpenDialog.SetInitialDir("/kept");

        // Only b.pas is new: sub is an empty folder, the https address is no local file, and a.pas
        // is listed already. The viewport is the part of a list widget that receives drops.
        Drop(*w.ui.lbFiles->viewport(),
             {QUrl::fromLocalFile(b), QUrl::fromLocalFile(folder.filePath("sub")),
              QUrl("https://example.org/c.pas"), QUrl::fromLocalFile(a)});
        QCOMPARE(Items(*w.ui.lbFiles), QStringList({a, b}));
        // Unlike Add, a drop leaves the start folder alone.
        QCOMPARE(w.ui.OpenDialog.InitialDir(), QStringLiteral("/kept"));
        QVERIFY(w.errors.shown.isEmpty());
    }

    // Add folder takes a folder's files as the command line's walk does without options:
    // hidden names, what git ignores (not what it tracks), binary files and backups left out.
    void addFolderWalksAsTheCommandLineDoes() {
        const WalkedTree tree;
        WindowUnderTest w;
        w.paths.folders = {tree.root};
        w.ui.miAddFolder->trigger();
        QCOMPARE(Items(*w.ui.lbFiles), tree.taken);
        QVERIFY(w.errors.shown.isEmpty());
    }

    // A dropped folder joins the list with the files Add folder gives for it; dropped files
    // join as they are.
    void droppedFoldersJoinWithTheirFiles() {
        const WalkedTree tree;
        WindowUnderTest w;
        const QString ignored = tree.root + "/x.log";
        // The names come in the order of the dropped items. Git ignores x.log, so the folder does
        // not bring it; it is listed only because it was dropped by name.
        Drop(*w.ui.lbFiles->viewport(),
             {QUrl::fromLocalFile(ignored), QUrl::fromLocalFile(tree.root)});
        QCOMPARE(Items(*w.ui.lbFiles), QStringList{ignored} + tree.taken);
        QVERIFY(w.errors.shown.isEmpty());
    }

  private:
    std::unique_ptr<QTemporaryDir> config_;
};

// QTEST_MAIN supplies a main with a QApplication, which widgets need; the moc include after it
// brings in the meta-object code that a Q_OBJECT class defined in a .cpp file requires.
QTEST_MAIN(FileListTest)
#include "file_list_test.moc"
