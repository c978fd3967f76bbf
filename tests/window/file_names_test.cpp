// Names that are no UTF-8 (an ISO-8859-1 "café/déjà.pas"): from the walk, the command line, a
// drop and the open-file dialog, the run gets the name's bytes and the list and the log show it
// with U+FFFD for the bytes that are no character.
#include <sys/stat.h>

#include <QDir>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>
#include <QtTest>
#include <memory>

#include "app/command_line_files.h"
#include "tests/support/eight_bit_locale.h"
#include "tests/support/window_fakes.h"
#include "window/file_names.h"

using br::test::Items;
using br::test::LogLines;
using br::test::WindowUnderTest;

namespace {

// The byte 0xE9 is "é" in ISO-8859-1, but in UTF-8 it opens a longer sequence that nothing here
// completes. The folder name therefore holds one undecodable byte and the file name two.
const QByteArray kFolder = "caf\xe9";
const QByteArray kFile = "d\xe9j\xe0.pas";

// The folder and the file as Qt's dialogs and QFile::decodeName give them.
QString Decoded(const QByteArray& bytes) {
    // The conversion loses information: each bad byte becomes U+FFFD, so the bytes cannot be got
    // back from the result. That is why the tests hold the name as QByteArray and use this only
    // for what is shown.
    return QString::fromUtf8(bytes);
}

// Sends the enter event before the drop, in the order of a real drag. sendEvent returns only when
// the event is handled, so the mime data can live on the stack.
void Drop(QWidget& target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
}

}  // namespace

class FileNamesTest : public QObject {
    Q_OBJECT

  private slots:
    // QtTest calls this before every test function and again before every data row, so no row sees
    // the settings of another.
    void init() { config_ = br::test::FreshConfigFolder(); }

    void theRunGetsTheNamesBytes_data() {
        QTest::addColumn<QString>("from");
        // The row's text selects the branch in the test. "open dialog" is the final else there, so
        // a new row without its own branch would silently run as the dialog.
        for (const char* from : {"Add folder", "command line", "drop", "open dialog"}) {
            QTest::newRow(from) << QString::fromLatin1(from);
        }
    }

    void theRunGetsTheNamesBytes() {
        QFETCH(QString, from);
        QTemporaryDir root;
        // The path is joined as bytes, because a detour through QString would already replace 0xE9
        // and name another file.
        const QByteArray folder = QFile::encodeName(root.path()) + "/" + kFolder;
        const QByteArray file = folder + "/" + kFile;
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        br::test::WriteFile(file.toStdString(), "unit x;\n");
        const QString shown = root.path() + "/" + Decoded(kFolder) + "/" + Decoded(kFile);
        // One U+FFFD from the folder and two from the file. Without this check a decoder that kept
        // the bytes would leave the test proving nothing.
        QVERIFY(shown.count(QChar::ReplacementCharacter) == 3);

        WindowUnderTest w;
        w.ui.cbBackup->setChecked(false);
        w.ui.edtFind->setText("unit");
        w.ui.edtReplace->setText("module");
        if (from == "Add folder") {
            // The answer is the shown text, in which the folder's byte is already lost, yet the
            // walk must reach the real folder.
            w.paths.folders = {root.path() + "/" + Decoded(kFolder)};
            w.ui.miAddFolder->trigger();
        } else if (from == "command line") {
            br::AddCommandLineFiles(w.form, {file});
        } else if (from == "drop") {
            // A scroll area gets its drops on the viewport. Percent-encoding keeps the slashes and
            // writes 0xE9 as %E9, so the URL still carries the exact byte.
            Drop(*w.ui.lbFiles->viewport(),
                 {QUrl::fromEncoded("file://" + file.toPercentEncoding("/"))});
        } else {
            w.dialog.answers = {QStringList{shown}};
            w.ui.btnAdd->click();
        }
        QVERIFY(w.errors.shown.isEmpty());
        QCOMPARE(Items(*w.ui.lbFiles), QStringList({shown}));

        QVERIFY(w.RunToEnd());
        QVERIFY2(w.errors.shown.isEmpty(),
                 qPrintable(w.errors.shown.isEmpty() ? "" : w.errors.shown[0].text));
        QCOMPARE(LogLines(w.form),
                 QStringList({"Log", "unit->module", shown + " - 1 replacement(s)"}));
        // The changed content shows that the run opened the file by its real bytes; the LF becomes
        // CR LF on writing.
        QCOMPARE(QByteArray::fromStdString(br::test::ReadFile(file.toStdString())),
                 QByteArray("module x;\r\n"));

        // Remove missing files keeps it, as it exists.
        w.ui.miRemoveMissing->trigger();
        QCOMPARE(Items(*w.ui.lbFiles), QStringList({shown}));
        // Listed once, whichever way it comes again.
        br::AddCommandLineFiles(w.form, {file});
        QCOMPARE(w.ui.lbFiles->count(), 1);
    }

    // In an 8-bit locale the bytes are the same; the log shows them in its character set.
    void inAnEightBitLocaleToo() {
        const std::string eightBit = br::test::EightBitLocale();
        if (eightBit.empty()) {
            QSKIP("no 8-bit locale can be built here (localedef, package locales)");
        }
        // Declared before the window, so it is destroyed after it and the locale covers the
        // window's whole life.
        const br::test::ScopedLocale locale(eightBit);
        QVERIFY(locale.ok());
        QTemporaryDir root;
        const QByteArray file = QFile::encodeName(root.path()) + "/" + kFile;
        br::test::WriteFile(file.toStdString(), "unit x;\n");
        WindowUnderTest w;
        w.ui.cbBackup->setChecked(false);
        w.ui.edtFind->setText("unit");
        br::AddCommandLineFiles(w.form, {file});
        QVERIFY(w.RunToEnd());
        QVERIFY(w.errors.shown.isEmpty());
        // Here 0xE9 and 0xE0 are characters of the locale's set, so the log shows é and à instead
        // of U+FFFD.
        QCOMPARE(LogLines(w.form).back(),
                 root.path() + QString::fromUtf8("/d\xc3\xa9j\xc3\xa0.pas - 1 replacement(s)"));
        // No replacement text was set, so "unit" is replaced by nothing and the space after it
        // stays.
        QCOMPARE(QByteArray::fromStdString(br::test::ReadFile(file.toStdString())),
                 QByteArray(" x;\r\n"));
    }

    void shownAndFoundAgain_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("exact");
        QTest::newRow("ASCII") << QByteArray("/src/a.pas") << true;
        QTest::newRow("UTF-8") << QByteArray("/src/caf\xc3\xa9.pas") << true;
        QTest::newRow("ISO-8859-1") << QByteArray("/src/caf\xe9.pas") << false;
        // 0xC3 announces a two-byte character, but a dot follows instead of the second byte.
        QTest::newRow("cut UTF-8") << QByteArray("/src/caf\xc3.pas") << false;
    }

    void shownAndFoundAgain() {
        QFETCH(QByteArray, name);
        QFETCH(bool, exact);
        QCOMPARE(br::ShowsExactly(name), exact);
        QCOMPARE(br::ShownName(name).contains(QChar::ReplacementCharacter), !exact);
        QListWidget list;
        list.addItem(br::ShownName(name));
        // For the inexact rows the item's text no longer determines the name, so FileNameOf
        // depends on the bytes stored here.
        br::HoldName(*list.item(0), name);
        QCOMPARE(br::FileNameOf(*list.item(0)), name);
        QCOMPARE(br::LocalFileOf(QUrl::fromEncoded("file://" + name.toPercentEncoding("/"))), name);
    }

    void absoluteNames_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("absolute");
        const QByteArray cwd = QFile::encodeName(QDir::currentPath());
        QTest::newRow("relative") << QByteArray("a.pas") << cwd + "/a.pas";
        // No folder "sub" is created, so the dots must be resolved in the text alone, and 0xE9
        // must survive it.
        QTest::newRow("dots") << QByteArray("./sub/../c\xe9.pas") << cwd + "/c\xe9.pas";
        QTest::newRow("absolute") << QByteArray("/x//y/./b.pas") << QByteArray("/x/y/b.pas");
        QTest::newRow("final separator") << QByteArray("/x/y/") << QByteArray("/x/y");
        // The one name that keeps its final separator: without it nothing would be left.
        QTest::newRow("root") << QByteArray("/") << QByteArray("/");
    }

    void absoluteNames() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, absolute);
        QCOMPARE(br::AbsoluteName(name), absolute);
    }

  private:
    std::unique_ptr<QTemporaryDir> config_;
};

QTEST_MAIN(FileNamesTest)
#include "file_names_test.moc"
