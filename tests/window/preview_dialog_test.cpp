// "Preview changes ..." on the log's menu: the dry run in the background, the dialog with a check
// box per file and per changed line, what Replace writes (byte for byte, only what was checked,
// nothing of a file changed since the preview), Cancel, the keys, and the undo of its run.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QtTest>
#include <cstdio>
#include <memory>

#include "tests/support/window_fakes.h"
#include "window/preview_dialog.h"
#include "window/undo_last_run.h"

using br::test::LogLines;
using br::test::ReadBytes;
using br::test::ShowActive;
using br::test::WindowUnderTest;
using br::test::WriteBytes;

namespace {

// The dialog the window shows now; null when none is shown.
br::PreviewDialog* ShownPreview(const br::TForm1& form) {
    auto* dialog = form.findChild<br::PreviewDialog*>(QStringLiteral("PreviewDialog"));
    return dialog != nullptr && dialog->isVisible() ? dialog : nullptr;
}

struct PreviewParts {
    explicit PreviewParts(br::PreviewDialog& shown) : dialog(shown) {}
    br::PreviewDialog& dialog;
    QTreeWidget* const twFiles = br::test::PartOf<QTreeWidget>(dialog, "twFiles");
    QListWidget* const lbChanges = br::test::PartOf<QListWidget>(dialog, "lbChanges");
    QLabel* const lblSummary = br::test::PartOf<QLabel>(dialog, "lblSummary");
    QPushButton* const btnReplace = br::test::PartOf<QPushButton>(dialog, "btnReplace");
    QPushButton* const btnCancel = br::test::PartOf<QPushButton>(dialog, "btnCancel");

    // "[x] NAME COUNT" per file.
    QStringList Files() const {
        QStringList files;
        for (int i = 0; i < twFiles->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = twFiles->topLevelItem(i);
            files << QStringLiteral("[%1] %2 %3")
                         .arg(item->checkState(0) == Qt::Checked ? "x" : " ", item->text(0),
                              item->text(1));
        }
        return files;
    }

    // The rows of the diff: "[x] N OLD => NEW" for a changed line, "    N TEXT" for context, the
    // caption of the others.
    QStringList Rows() const {
        QStringList rows;
        for (int i = 0; i < lbChanges->count(); ++i) {
            rows << Row(*lbChanges->item(i));
        }
        return rows;
    }

    static QString Row(const QListWidgetItem& item) {
        const QString number = item.data(Qt::UserRole + 6).toString();
        if (item.flags() & Qt::ItemIsUserCheckable) {
            return QStringLiteral("[%1] %2 %3")
                .arg(item.checkState() == Qt::Checked ? "x" : " ", number,
                     item.text().replace(u'\n', QStringLiteral(" => ")));
        }
        return number.isEmpty() ? item.text()
                                : QStringLiteral("    %1 %2").arg(number, item.text());
    }

    QString CurrentRow() const {
        return lbChanges->currentItem() != nullptr ? Row(*lbChanges->currentItem()) : QString();
    }
};

// Lists files in the window with the texts unit -> module.
void ListFiles(WindowUnderTest& w, const QStringList& files) {
    w.ui.lbFiles->addItems(files);
    w.ui.edtFind->setText("unit");
    w.ui.edtReplace->setText("module");
}

// The preview's dry run, to its end: the dialog it then shows.
br::PreviewDialog* Preview(WindowUnderTest& w) {
    if (!w.RunToEnd([&w] { w.ui.miPreviewChanges->trigger(); })) {
        return nullptr;
    }
    return ShownPreview(w.form);
}

// The entries of a folder, backups and temporary files included.
QStringList Entries(const QTemporaryDir& folder) {
    return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Enough files that a dry run over them takes more than half a second; a dry run writes none.
constexpr int kLongPreviewFiles = 30000;

const QByteArray kA = "unit a;\nuses unit, x;\nbegin\nend.\nunit\n";
const QByteArray kB = "program b;\n";
const QByteArray kC = "unit c;\r\nuses unit2;\r\n";
const QByteArray kD = "x unit\n";

// a.pas, b.pas and c.pas, each "unit NAME;", listed in a shown window that makes no backups.
struct ThreeUnits {
    QTemporaryDir folder;
    const QStringList names = {folder.filePath("a.pas"), folder.filePath("b.pas"),
                               folder.filePath("c.pas")};
    WindowUnderTest w;

    ThreeUnits() {
        for (const QString& name : names) {
            WriteBytes(name, "unit " + QFileInfo(name).baseName().toUtf8() + ";\n");
        }
        ListFiles(w, names);
        w.ui.cbBackup->setChecked(false);
        ShowActive(w.form);
    }
};

// Four files of which three have replacements, in a window that is shown.
struct FourFiles {
    QTemporaryDir folder;
    const QString a = folder.filePath("a.pas");
    const QString b = folder.filePath("b.pas");
    const QString c = folder.filePath("c.pas");
    const QString d = folder.filePath("d.pas");
    WindowUnderTest w;

    FourFiles() {
        WriteBytes(a, kA);
        WriteBytes(b, kB);
        WriteBytes(c, kC);
        WriteBytes(d, kD);
        ListFiles(w, {a, b, c, d});
    }

    // Nothing was written: each file as it was, nothing beside them.
    void CheckUntouched() const {
        QCOMPARE(ReadBytes(a), kA);
        QCOMPARE(ReadBytes(b), kB);
        QCOMPARE(ReadBytes(c), kC);
        QCOMPARE(ReadBytes(d), kD);
        QCOMPARE(Entries(folder), QStringList({"a.pas", "b.pas", "c.pas", "d.pas"}));
    }

    QStringList DryRunLog() const {
        return {"Log",
                "unit->module (dry run)",
                a + " - 3 replacement(s)",
                b + " - 0 replacement(s)",
                c + " - 1 replacement(s)",
                d + " - 1 replacement(s)"};
    }
};

}  // namespace

class PreviewDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { config_ = br::test::FreshConfigFolder(); }

    void replaceWritesTheCheckedLinesOfTheCheckedFilesAndCanBeUndone() {
        FourFiles files;
        WindowUnderTest& w = files.w;
        ShowActive(w.form);
        br::PreviewDialog* dialog = Preview(w);
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isModal());
        // The dry run logged its lines and wrote nothing.
        QCOMPARE(LogLines(w.form), files.DryRunLog());
        files.CheckUntouched();

        PreviewParts p(*dialog);
        QCOMPARE(p.Files(), QStringList({"[x] " + files.a + " 3", "[x] " + files.c + " 1",
                                         "[x] " + files.d + " 1"}));
        QCOMPARE(p.lblSummary->text(), QStringLiteral("3 of 3 files, 5 replacement(s)"));
        QCOMPARE(p.Rows(),
                 QStringList({"Its line breaks become CR LF.", "[x] 1 unit a; => module a;",
                              "[x] 2 uses unit, x; => uses module, x;", "    3 begin", "    4 end.",
                              "[x] 5 unit => module"}));
        QVERIFY(p.twFiles->hasFocus());

        // Right goes to the lines, Down to the next changed one (past the context), Space
        // unchecks it.
        QTest::keyClick(p.twFiles, Qt::Key_Right);
        QVERIFY(p.lbChanges->hasFocus());
        QCOMPARE(p.CurrentRow(), QStringLiteral("[x] 1 unit a; => module a;"));
        QTest::keyClick(p.lbChanges, Qt::Key_Down);
        QTest::keyClick(p.lbChanges, Qt::Key_Space);
        QCOMPARE(p.CurrentRow(), QStringLiteral("[ ] 2 uses unit, x; => uses module, x;"));
        QTest::keyClick(p.lbChanges, Qt::Key_Down);
        QCOMPARE(p.CurrentRow(), QStringLiteral("[x] 5 unit => module"));
        QCOMPARE(p.Files()[0], "[x] " + files.a + " 2 of 3");
        QCOMPARE(p.lblSummary->text(), QStringLiteral("3 of 3 files, 4 replacement(s)"));

        // Left goes back to the files; Space there unchecks d.pas.
        QTest::keyClick(p.lbChanges, Qt::Key_Left);
        QVERIFY(p.twFiles->hasFocus());
        QTest::keyClick(p.twFiles, Qt::Key_Down);
        QTest::keyClick(p.twFiles, Qt::Key_Down);
        QTest::keyClick(p.twFiles, Qt::Key_Space);
        QCOMPARE(p.Files(), QStringList({"[x] " + files.a + " 2 of 3", "[x] " + files.c + " 1",
                                         "[ ] " + files.d + " 1"}));
        QCOMPARE(p.lblSummary->text(), QStringLiteral("2 of 3 files, 3 replacement(s)"));
        // A file whose breaks stay has no note; the CR of its lines is not shown.
        QTest::keyClick(p.twFiles, Qt::Key_Up);
        QCOMPARE(p.Rows(), QStringList({"[x] 1 unit c; => module c;", "    2 uses unit2;"}));
        // The lines of a file keep their checks when it is shown again.
        QTest::keyClick(p.twFiles, Qt::Key_Up);
        QCOMPARE(p.Rows()[2], QStringLiteral("[ ] 2 uses unit, x; => uses module, x;"));

        // Enter is Replace.
        QSignalSpy ended(&w.form, &br::TForm1::runEnded);
        QTest::keyClick(p.twFiles, Qt::Key_Return);
        QVERIFY(ended.wait(60000));
        QVERIFY(ShownPreview(w.form) == nullptr);
        QVERIFY(w.errors.shown.isEmpty());
        QCOMPARE(LogLines(w.form).mid(6),
                 QStringList({"unit->module", files.a + " - 2 replacement(s)",
                              files.c + " - 1 replacement(s)"}));
        QCOMPARE(ReadBytes(files.a), QByteArray("module a;\r\nuses unit, x;\r\nbegin\r\nend.\r\n"
                                                "module\r\n"));
        QCOMPARE(ReadBytes(files.b), kB);
        QCOMPARE(ReadBytes(files.c), QByteArray("module c;\r\nuses unit2;\r\n"));
        QCOMPARE(ReadBytes(files.d), kD);
        QCOMPARE(ReadBytes(files.folder.filePath("a.~pa")), kA);
        QCOMPARE(Entries(files.folder),
                 QStringList({"a.pas", "a.~pa", "b.pas", "c.pas", "c.~pa", "d.pas"}));

        // Undone as any run: the question names its two files, and they come back.
        w.questions.answers = {true};
        QVERIFY(w.RunToEnd([&w] { w.ui.miUndoLastRun->trigger(); }));
        QCOMPARE(w.questions.asked.size(), 1);
        QVERIFY2(w.questions.asked[0].text.startsWith("Undo run 1 (unit->module) over 2 files?"),
                 qPrintable(w.questions.asked[0].text));
        QVERIFY(w.errors.shown.isEmpty());
        files.CheckUntouched();
    }

    // A click in a line's check box column toggles it; a click on its text only selects it.
    void aClickOnALinesCheckBoxTogglesIt() {
        FourFiles files;
        ShowActive(files.w.form);
        br::PreviewDialog* dialog = Preview(files.w);
        QVERIFY(dialog != nullptr);
        PreviewParts p(*dialog);
        QListWidgetItem* line5 = p.lbChanges->item(5);
        const QRect row = p.lbChanges->visualItemRect(line5);
        QTest::mouseClick(p.lbChanges->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(p.CurrentRow(), QStringLiteral("[x] 5 unit => module"));
        QTest::mouseClick(p.lbChanges->viewport(), Qt::LeftButton, {},
                          QPoint(row.left() + 8, row.center().y()));
        QCOMPARE(p.CurrentRow(), QStringLiteral("[ ] 5 unit => module"));
        QCOMPARE(p.Files()[0], "[x] " + files.a + " 2 of 3");
        // Context takes no click.
        QTest::mouseClick(p.lbChanges->viewport(), Qt::LeftButton, {},
                          p.lbChanges->visualItemRect(p.lbChanges->item(3)).center());
        QCOMPARE(p.CurrentRow(), QStringLiteral("[ ] 5 unit => module"));

        // Unchecking every line leaves the file out of Replace, and with nothing left Replace is
        // off: Enter does nothing then.
        for (int i : {1, 2}) {
            const QRect other = p.lbChanges->visualItemRect(p.lbChanges->item(i));
            QTest::mouseClick(p.lbChanges->viewport(), Qt::LeftButton, {},
                              QPoint(other.left() + 8, other.center().y()));
        }
        QCOMPARE(p.Files()[0], "[x] " + files.a + " 0 of 3");
        for (int i : {1, 2}) {
            p.twFiles->setCurrentItem(p.twFiles->topLevelItem(i));
            QTest::keyClick(p.twFiles, Qt::Key_Space);
        }
        QCOMPARE(p.lblSummary->text(), QStringLiteral("0 of 3 files, 0 replacement(s)"));
        QVERIFY(!p.btnReplace->isEnabled());
        QTest::keyClick(p.twFiles, Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(ShownPreview(files.w.form) == dialog);
        QVERIFY(!files.w.form.Running());
        QTest::keyClick(p.twFiles, Qt::Key_Escape);
        QVERIFY(ShownPreview(files.w.form) == nullptr);
        files.CheckUntouched();
    }

    void cancelChangesNothing_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Esc") << true;
        QTest::newRow("Cancel") << false;
    }

    void cancelChangesNothing() {
        QFETCH(bool, escape);
        FourFiles files;
        WindowUnderTest& w = files.w;
        ShowActive(w.form);
        br::PreviewDialog* dialog = Preview(w);
        QVERIFY(dialog != nullptr);
        PreviewParts p(*dialog);
        QTest::keyClick(p.twFiles, Qt::Key_Space);
        if (escape) {
            QTest::keyClick(p.twFiles, Qt::Key_Escape);
        } else {
            QTest::mouseClick(p.btnCancel, Qt::LeftButton);
        }
        QVERIFY(ShownPreview(w.form) == nullptr);
        QTest::qWait(100);
        QVERIFY(!w.form.Running());
        QCOMPARE(LogLines(w.form), files.DryRunLog());
        files.CheckUntouched();
        QVERIFY(!br::LastRunToUndo(br::DefaultJournalFolder()));
        QVERIFY(w.errors.shown.isEmpty());
        // The window goes on as before: the keys are its own again.
        QVERIFY(w.RunToEnd());
        QCOMPARE(ReadBytes(files.d), QByteArray("x module\r\n"));
    }

    // The line breaks a run changes are not in the lines shown: a note above them says so.
    void aNoteSaysWhenTheLineBreaksChange_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("keepLineEnds");
        QTest::addColumn<QString>("note");
        QTest::newRow("LF") << QByteArray("unit a;\nb\n") << false
                            << "Its line breaks become CR LF.";
        QTest::newRow("CR LF, none at the end")
            << QByteArray("unit a;\r\nb") << false << "Its last line gets a line break, CR LF.";
        QTest::newRow("LF, none at the end")
            << QByteArray("unit a;\nb") << false
            << "Its line breaks become CR LF, and its last line gets one.";
        QTest::newRow("CR LF") << QByteArray("unit a;\r\nb\r\n") << false << "";
        QTest::newRow("LF, kept") << QByteArray("unit a;\nb") << true << "";
    }

    void aNoteSaysWhenTheLineBreaksChange() {
        QFETCH(QByteArray, text);
        QFETCH(bool, keepLineEnds);
        QFETCH(QString, note);
        QTemporaryDir folder;
        const QString a = folder.filePath("a.pas");
        WriteBytes(a, text);
        WindowUnderTest w;
        ListFiles(w, {a});
        if (keepLineEnds) {
            br::test::PartOf<QAction>(w.form, "miKeepLineEnds")->trigger();
        }
        ShowActive(w.form);
        br::PreviewDialog* dialog = Preview(w);
        QVERIFY(dialog != nullptr);
        const QStringList rows = PreviewParts(*dialog).Rows();
        QCOMPARE(rows.size(), note.isEmpty() ? 2 : 3);
        if (!note.isEmpty()) {
            QCOMPARE(rows[0], note);
        }
    }

    // The program asked to end (SIGTERM) while the dialog waits: it goes as Cancel does, and the
    // window closes with nothing written.
    void endingTheProgramWithTheDialogOpenWritesNothing() {
        FourFiles files;
        WindowUnderTest& w = files.w;
        ShowActive(w.form);
        QVERIFY(Preview(w) != nullptr);
        w.form.TerminationRequested();
        QTRY_VERIFY(!w.form.isVisible());
        QVERIFY(ShownPreview(w.form) == nullptr);
        QTest::qWait(100);
        QVERIFY(!w.form.Running());
        files.CheckUntouched();
    }

    // Replace writes what the preview showed or nothing: a file whose text is no longer the one
    // previewed is left out with its line, the others are done, and one box counts those left
    // out. Only the text counts, not that the file was written.
    void aFileChangedSinceThePreviewIsNotWritten_data() {
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("leftOut");
        QTest::newRow("another occurrence") << QByteArray("unit b; unit b2;\n") << true;
        QTest::newRow("one byte, the same occurrences") << QByteArray("unit B;\n") << true;
        QTest::newRow("occurrence gone") << QByteArray("module b;\n") << true;
        QTest::newRow("the same text written again") << QByteArray("unit b;\n") << false;
    }

    void aFileChangedSinceThePreviewIsNotWritten() {
        QFETCH(QByteArray, b);
        QFETCH(bool, leftOut);
        ThreeUnits units;
        const QTemporaryDir& folder = units.folder;
        const QStringList& names = units.names;
        WindowUnderTest& w = units.w;
        br::PreviewDialog* dialog = Preview(w);
        QVERIFY(dialog != nullptr);
        PreviewParts p(*dialog);
        QCOMPARE(p.Files().size(), 3);

        WriteBytes(names[1], b);
        QSignalSpy ended(&w.form, &br::TForm1::runEnded);
        QTest::mouseClick(p.btnReplace, Qt::LeftButton);
        QVERIFY(ended.wait(60000));
        const QString bLine =
            leftOut ? names[1] + " - changed since the preview" : names[1] + " - 1 replacement(s)";
        QCOMPARE(LogLines(w.form).mid(5),
                 QStringList({"unit->module", names[0] + " - 1 replacement(s)", bLine,
                              names[2] + " - 1 replacement(s)"}));
        QCOMPARE(ReadBytes(names[0]), QByteArray("module a;\r\n"));
        QCOMPARE(ReadBytes(names[1]), leftOut ? b : QByteArray("module b;\r\n"));
        QCOMPARE(ReadBytes(names[2]), QByteArray("module c;\r\n"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"a.pas", "b.pas", "c.pas"}));
        if (leftOut) {
            QCOMPARE(w.errors.shown.size(), 1);
            QCOMPARE(w.errors.shown[0].text,
                     QStringLiteral("1 of 3 files left out: changed since the preview."));
        } else {
            QVERIFY(w.errors.shown.isEmpty());
        }
    }

    // The file is not there as it was in every other way: gone is changed too, and the run goes
    // on with the next file, also without "Continue after failures"; a new file under the name
    // with the text previewed, or the text previewed with a new time, is what was previewed. A
    // file that cannot be written now fails, and ends the run as any failure does.
    void aFileGoneOrReplacedSinceThePreview_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("leftOut");
        QTest::newRow("deleted") << "deleted" << true;
        QTest::newRow("renamed over, another text") << "other" << true;
        QTest::newRow("renamed over, the same text") << "same" << false;
        QTest::newRow("its time only") << "time" << false;
        QTest::newRow("read-only") << "read-only" << false;
    }

    void aFileGoneOrReplacedSinceThePreview() {
        QFETCH(QString, how);
        QFETCH(bool, leftOut);
        ThreeUnits units;
        const QTemporaryDir& folder = units.folder;
        const QStringList& names = units.names;
        WindowUnderTest& w = units.w;
        br::PreviewDialog* dialog = Preview(w);
        QVERIFY(dialog != nullptr);
        PreviewParts p(*dialog);
        QCOMPARE(p.Files().size(), 3);

        const QString other = folder.filePath("new");
        if (how == "deleted") {
            QVERIFY(QFile::remove(names[1]));
        } else if (how == "read-only") {
            QVERIFY(QFile::setPermissions(names[1], QFileDevice::ReadOwner));
        } else if (how == "time") {
            QFile file(names[1]);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5)),
                                     QFileDevice::FileModificationTime));
        } else {
            WriteBytes(other, how == "same" ? QByteArray("unit b;\n") : QByteArray("unit B;\n"));
            QVERIFY(::rename(other.toUtf8().constData(), names[1].toUtf8().constData()) == 0);
        }
        QSignalSpy ended(&w.form, &br::TForm1::runEnded);
        QTest::mouseClick(p.btnReplace, Qt::LeftButton);
        QVERIFY(ended.wait(60000));
        if (how == "read-only") {
            QCOMPARE(LogLines(w.form).mid(5),
                     QStringList({"unit->module", names[0] + " - 1 replacement(s)",
                                  names[1] + " - Cannot create file " + names[1]}));
            QCOMPARE(ReadBytes(names[1]), QByteArray("unit b;\n"));
            QCOMPARE(ReadBytes(names[2]), QByteArray("unit c;\n"));
            QCOMPARE(w.errors.shown.size(), 1);
            return;
        }
        const QString bLine =
            leftOut ? names[1] + " - changed since the preview" : names[1] + " - 1 replacement(s)";
        QCOMPARE(LogLines(w.form).mid(5),
                 QStringList({"unit->module", names[0] + " - 1 replacement(s)", bLine,
                              names[2] + " - 1 replacement(s)"}));
        QCOMPARE(ReadBytes(names[2]), QByteArray("module c;\r\n"));
        if (!leftOut) {
            QCOMPARE(ReadBytes(names[1]), QByteArray("module b;\r\n"));
        }
        QCOMPARE(w.errors.shown.size(), leftOut ? 1 : 0);
        if (leftOut) {
            QCOMPARE(w.errors.shown[0].text,
                     QStringLiteral("1 of 3 files left out: changed since the preview."));
        }
    }

    // Replace with a journal that cannot be written stops before it changes anything and says
    // why, as Start does.
    void replaceWithoutAJournalChangesNothing() {
        FourFiles files;
        WindowUnderTest& w = files.w;
        ShowActive(w.form);
        br::PreviewDialog* dialog = Preview(w);
        QVERIFY(dialog != nullptr);
        const QString state = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
        WriteBytes(state + "/batchreplace", "not a folder");
        QVERIFY(w.RunToEnd([dialog] { QTest::keyClick(dialog, Qt::Key_Return); }));
        files.CheckUntouched();
        QCOMPARE(w.errors.shown.size(), 1);
        QVERIFY2(w.errors.shown[0].text.startsWith("Cannot create file " + state),
                 qPrintable(w.errors.shown[0].text));
    }

    // With a set per file, each file's lines are shown in its own set, and written back in it.
    void eachFileIsShownInItsOwnCharacterSet() {
        QTemporaryDir folder;
        const QString latin = folder.filePath("latin.pas");
        const QString wide = folder.filePath("wide.pas");
        WriteBytes(latin, "unit caf\xe9;\n");  // no UTF-8: the locale's 8-bit set, Windows-1252
        auto utf16 = [](const QString& text) {
            QByteArray bytes("\xff\xfe", 2);
            for (const QChar c : text) {
                bytes.append(static_cast<char>(c.unicode() & 0xff));
                bytes.append(static_cast<char>(c.unicode() >> 8));
            }
            return bytes;
        };
        WriteBytes(wide, utf16(QString::fromUtf8("unit \xc3\xa9t\xc3\xa9;\n")));
        WindowUnderTest w;
        ListFiles(w, {latin, wide});
        br::test::PartOf<QAction>(w.form, "miCharsetAuto")->trigger();
        ShowActive(w.form);
        br::PreviewDialog* dialog = Preview(w);
        QVERIFY(dialog != nullptr);
        PreviewParts p(*dialog);
        QCOMPARE(p.Files().size(), 2);
        QCOMPARE(p.Rows().mid(1),
                 QStringList({QString::fromUtf8("[x] 1 unit caf\xc3\xa9; => module "
                                                "caf\xc3\xa9;")}));
        QTest::keyClick(p.twFiles, Qt::Key_Down);
        QCOMPARE(p.Rows().mid(1),
                 QStringList({QString::fromUtf8("[x] 1 unit \xc3\xa9t\xc3\xa9; => module "
                                                "\xc3\xa9t\xc3\xa9;")}));
        QVERIFY(w.RunToEnd([&p] { QTest::keyClick(p.twFiles, Qt::Key_Return); }));
        QCOMPARE(ReadBytes(latin), QByteArray("module caf\xe9;\r\n"));
        QCOMPARE(ReadBytes(wide), utf16(QString::fromUtf8("module \xc3\xa9t\xc3\xa9;\r\n")));
        QVERIFY(w.errors.shown.isEmpty());
    }

    void withoutReplacementsTheDialogSaysSoAndReplaceIsOff() {
        QTemporaryDir folder;
        const QString a = folder.filePath("a.pas");
        WriteBytes(a, "program a;\n");
        WindowUnderTest w;
        ListFiles(w, {a});
        ShowActive(w.form);
        br::PreviewDialog* dialog = Preview(w);
        QVERIFY(dialog != nullptr);
        PreviewParts p(*dialog);
        QVERIFY(p.Files().isEmpty());
        QVERIFY(p.Rows().isEmpty());
        QCOMPARE(p.lblSummary->text(), QStringLiteral("No file has a replacement."));
        QVERIFY(!p.btnReplace->isEnabled());
        QTest::keyClick(p.twFiles, Qt::Key_Escape);
        QVERIFY(ShownPreview(w.form) == nullptr);
    }

    // A stopped preview ends there: no dialog comes for the files its dry run did not see.
    void aStoppedPreviewShowsNoDialog() {
        QTemporaryDir folder;
        const QStringList names = br::test::WriteManyFiles(folder.path(), 5000, "unit x;\n");
        WindowUnderTest w;
        ListFiles(w, names);
        ShowActive(w.form);
        QVERIFY(w.RunToEnd([&w] {
            w.ui.miPreviewChanges->trigger();
            w.form.StopRun();
        }));
        QTest::qWait(100);
        QVERIFY(ShownPreview(w.form) == nullptr);
        static const QRegularExpression stopped(
            QStringLiteral("^Stopped after \\d+ of 5000 files$"));
        QVERIFY2(stopped.match(LogLines(w.form).back()).hasMatch(),
                 qPrintable(LogLines(w.form).back()));
        QCOMPARE(LogLines(w.form)[1], QStringLiteral("unit->module (dry run)"));
        for (const QString& name : {names.front(), names.back()}) {
            QCOMPARE(ReadBytes(name), QByteArray("unit x;\n"));
        }
        QVERIFY(w.errors.shown.isEmpty());
    }

    // The dry run of a long preview shows the progress of any long run, and its Stop.
    void aLongPreviewShowsItsProgressAndStops() {
        QTemporaryDir folder;
        const QStringList names =
            br::test::WriteManyFiles(folder.path(), kLongPreviewFiles, "unit x;\n");
        WindowUnderTest w;
        ListFiles(w, names);
        ShowActive(w.form);
        w.ui.miPreviewChanges->trigger();
        QVERIFY(w.form.Running());
        QTRY_VERIFY(w.ui.RunProgress() != nullptr || !w.form.Running());
        if (!w.form.Running()) {
            QSKIP("the dry run ended within half a second: too fast a disk for this check");
        }
        QCOMPARE(w.ui.RunProgress()->maximum(), kLongPreviewFiles);
        auto* stop = w.ui.RunProgress()->findChild<QPushButton*>();
        QVERIFY(stop != nullptr);
        QCOMPARE(stop->text(), QStringLiteral("Stop"));
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(w.WaitForRunEnd());
        if (!LogLines(w.form).back().startsWith(QStringLiteral("Stopped after "))) {
            // A dry run is quick, and the window shows its lines later than it does its files.
            QSKIP("the dry run was over before Stop reached it");
        }
        QTest::qWait(100);
        QVERIFY(ShownPreview(w.form) == nullptr);
        QVERIFY(w.ui.RunProgress() == nullptr);
    }

  private:
    std::unique_ptr<QTemporaryDir> config_;
};

QTEST_MAIN(PreviewDialogTest)
#include "preview_dialog_test.moc"
