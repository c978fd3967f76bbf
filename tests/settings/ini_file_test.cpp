// The INI layer over small real files: reading and writing one key, names, numbers, failures.
#include <QDir>
#include <QtTest>
#include <optional>

#include "settings/ini_file.h"
#include "settings/placement.h"
#include "settings/settings_location.h"
#include "tests/support/window_fakes.h"

// QtTest keeps the values of a data table as QVariant, so a type used as a column must be known to
// Qt's type system.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// Goes through the bytes Qt itself uses for file names, so Qt and the standard library open the
// same file.
std::filesystem::path PathOf(const QString& name) {
    return QFile::encodeName(name).toStdString();
}

}  // namespace

// Works on real files in temporary folders. WriteProfileString and ReadProfileString report by
// their result, whereas IniFile wraps the same work with a fallback for reading and an exception
// for a failed write.
class IniFileTest : public QObject {
    Q_OBJECT

  private slots:
    void write_data() {
        QTest::addColumn<std::optional<QByteArray>>("before");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("after");
        // No value means that the file is not created at all, which is different from an empty
        // file.
        const std::optional<QByteArray> missing;
        QTest::newRow("missing file") << missing << QByteArray("TForm1") << QByteArray("Flags")
                                      << QByteArray("0") << QByteArray("[TForm1]\nFlags=0\n");
        QTest::newRow("replace in place")
            << std::optional<QByteArray>("[TForm1]\nFlags=0\nShowCmd=1\n") << QByteArray("TForm1")
            << QByteArray("Flags") << QByteArray("2")
            << QByteArray("[TForm1]\nFlags=2\nShowCmd=1\n");
        // Names match without regard to capitals, but the file keeps its own spelling. Everything
        // after the equals sign is replaced, so the blank before it stays and the one after it
        // goes.
        QTest::newRow("names in other capitals")
            << std::optional<QByteArray>("[tform1]\nFLAGS = 0\n") << QByteArray("TForm1")
            << QByteArray("Flags") << QByteArray("2") << QByteArray("[tform1]\nFLAGS =2\n");
        // The new key goes after the last key of its section and before the blank line, so that
        // the gap to the next section is kept.
        QTest::newRow("append key at the end of its section")
            << std::optional<QByteArray>("[A]\nx=1\n\n[TForm1]\nFlags=0\n\n[B]\ny=2\n")
            << QByteArray("TForm1") << QByteArray("ShowCmd") << QByteArray("1")
            << QByteArray("[A]\nx=1\n\n[TForm1]\nFlags=0\nShowCmd=1\n\n[B]\ny=2\n");
        // The last line gets its missing break first; otherwise the section header would be glued
        // to x=1 and never be found again.
        QTest::newRow("append section after a last line without break")
            << std::optional<QByteArray>("; made by hand\n[A]\nx=1") << QByteArray("TForm1")
            << QByteArray("Flags") << QByteArray("0")
            << QByteArray("; made by hand\n[A]\nx=1\n[TForm1]\nFlags=0\n");
        QTest::newRow("same key in another section is not taken")
            << std::optional<QByteArray>("[A]\nFlags=1\n") << QByteArray("TForm1")
            << QByteArray("Flags") << QByteArray("0")
            << QByteArray("[A]\nFlags=1\n[TForm1]\nFlags=0\n");
        // The commented line must neither be taken for the key nor be changed, although it stands
        // first.
        QTest::newRow("comment lines are no keys")
            << std::optional<QByteArray>("[TForm1]\n;Flags=9\nFlags=1\n") << QByteArray("TForm1")
            << QByteArray("Flags") << QByteArray("3")
            << QByteArray("[TForm1]\n;Flags=9\nFlags=3\n");
        // The changed line keeps its own ending and the rest of the file is untouched, so the two
        // kinds of line ending do not get mixed.
        QTest::newRow("CR LF lines stay as they are")
            << std::optional<QByteArray>("[TForm1]\r\nFlags=0\r\n\r\n[B]\r\nx=1\r\n")
            << QByteArray("TForm1") << QByteArray("Flags") << QByteArray("2")
            << QByteArray("[TForm1]\r\nFlags=2\r\n\r\n[B]\r\nx=1\r\n");
        // Each break character becomes one blank, so CR LF leaves two: "a\nb\r\nc" is stored as "a
        // b  c". Left as they were, the breaks would turn the rest of the value into lines of
        // their own.
        QTest::newRow("a line break in a value becomes a blank")
            << std::optional<QByteArray>("[TForm1]\nk=old\nnext=1\n") << QByteArray("TForm1")
            << QByteArray("k") << QByteArray("a\nb\r\nc")
            << QByteArray("[TForm1]\nk=a b  c\nnext=1\n");
        // An empty value keeps its key with nothing after the equals sign; it does not remove the
        // line.
        QTest::newRow("empty value")
            << std::optional<QByteArray>("[TForm1]\nk=x\n") << QByteArray("TForm1")
            << QByteArray("k") << QByteArray() << QByteArray("[TForm1]\nk=\n");
    }

    void write() {
        QFETCH(std::optional<QByteArray>, before);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, after);
        QTemporaryDir folder;
        const QString file = folder.filePath("batchreplace.INI");
        if (before) {
            br::test::WriteBytes(file, *before);
        }
        QVERIFY(br::WriteProfileString(PathOf(file), section.toStdString(), key.toStdString(),
                                       value.toStdString()));
        QCOMPARE(br::test::ReadBytes(file), after);
        // Hidden files are listed as well, so a helper file left behind by the write would show up
        // here.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"batchreplace.INI"});
    }

    void read_data() {
        QTest::addColumn<std::optional<QByteArray>>("contents");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<std::optional<QByteArray>>("value");
        using Bytes = std::optional<QByteArray>;
        // Holds two traps for a search for Flags or ShowCmd in TForm1: a commented Flags before
        // any section, and a ShowCmd that belongs to [Other].
        const QByteArray file = "; Flags=8\n[Other]\nShowCmd=4\n[tform1]\n FLAGS = 7 \nEmpty=\n";
        QTest::newRow("names in other capitals, blanks around")
            << Bytes(file) << QByteArray("Flags") << Bytes("7");
        // Bytes("") is a value that happens to be empty, whereas Bytes() is no value. The reader
        // must tell the two apart.
        QTest::newRow("empty value") << Bytes(file) << QByteArray("empty") << Bytes("");
        QTest::newRow("key of another section") << Bytes(file) << QByteArray("ShowCmd") << Bytes();
        QTest::newRow("missing key") << Bytes(file) << QByteArray("NormPos") << Bytes();
        QTest::newRow("missing file") << Bytes() << QByteArray("Flags") << Bytes();
    }

    void read() {
        QFETCH(std::optional<QByteArray>, contents);
        QFETCH(QByteArray, key);
        QFETCH(std::optional<QByteArray>, value);
        QTemporaryDir folder;
        const QString file = folder.filePath("x.INI");
        if (contents) {
            br::test::WriteBytes(file, *contents);
        }
        const auto read = br::ReadProfileString(PathOf(file), "TForm1", key.toStdString());
        // A failing comparison leaves the test function, so *read below is reached only when there
        // is a value.
        QCOMPARE(read.has_value(), value.has_value());
        if (value) {
            QCOMPARE(QByteArray::fromStdString(*read), *value);
        }
    }

    void writeCreatesTheFolder() {
        QTemporaryDir folder;
        // Two levels are missing, a and b, so making only the last folder would not be enough.
        const QString file = folder.filePath("a/b/x.INI");
        br::IniFile ini(PathOf(file));
        ini.WriteString("TForm1", "Flags", "0");
        QCOMPARE(br::test::ReadBytes(file), QByteArray("[TForm1]\nFlags=0\n"));
        // The third argument is the answer for a missing key: the stored 0 wins over 9, while the
        // unwritten ShowCmd gives 9.
        QCOMPARE(ini.ReadString("TForm1", "Flags", "9"), std::string("0"));
        QCOMPARE(ini.ReadString("TForm1", "ShowCmd", "9"), std::string("9"));
    }

    void aFileThatCannotBeWrittenFailsAndStaysAsItWas() {
        QTemporaryDir folder;
        // A folder in the file's place cannot be replaced, not even by root.
        QVERIFY(QDir(folder.path()).mkdir("x.INI"));
        br::IniFile ini(PathOf(folder.filePath("x.INI")));
        // Stays empty if nothing is thrown, so the comparison below also fails when the exception
        // does not come.
        QString message;
        try {
            ini.WriteString("TForm1", "Flags", "0");
        } catch (const br::IniWriteError& failure) {
            message = failure.what();
        }
        // The message names the file alone, without its folder.
        QCOMPARE(message, QStringLiteral("Unable to write to x.INI"));
        // Directories are included because x.INI is one here. Nothing else may remain beside it
        // after the failed attempt.
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"x.INI"});

        // A folder that cannot be made: the path goes through a file.
        br::test::WriteBytes(folder.filePath("plain"), "x");
        // The plain function reports the failure by returning false, where IniFile above throws.
        QVERIFY(!br::WriteProfileString(PathOf(folder.filePath("plain/sub/x.INI")), "S", "k", "v"));
        QCOMPARE(br::test::ReadBytes(folder.filePath("plain")), QByteArray("x"));
    }

    void writeKeepsThePermissions() {
        QTemporaryDir folder;
        const QString file = folder.filePath("x.INI");
        br::test::WriteBytes(file, "[TForm1]\n");
        // Owner may read and write, the group may read. This differs from the usual default, so
        // permissions that were merely set anew would be noticed.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        QVERIFY(br::WriteProfileString(PathOf(file), "TForm1", "k", "v"));
        namespace fs = std::filesystem;
        // Compared for equality, so an added right fails just as a lost one does.
        QCOMPARE(fs::status(PathOf(file)).permissions(),
                 fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }

    void writeThroughALinkKeepsTheLink() {
        QTemporaryDir folder;
        // The real file lies in another folder than the link, so a write that went by the link's
        // own folder would miss it.
        const QString real = folder.filePath("kept/x.INI");
        QVERIFY(QDir(folder.path()).mkdir("kept"));
        br::test::WriteBytes(real, "[A]\nx=1\n");
        const QString link = folder.filePath("x.INI");
        QVERIFY(QFile::link(real, link));
        QVERIFY(br::WriteProfileString(PathOf(link), "A", "y", "2"));
        // Replacing the file by the name of the link would leave an ordinary file here and the old
        // contents in the real one.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(br::test::ReadBytes(real), QByteArray("[A]\nx=1\ny=2\n"));
    }

    void integers_data() {
        QTest::addColumn<QByteArray>("text");
        // No row uses -999 as a real number, so it can stand for an empty result in a plain int
        // column.
        QTest::addColumn<int>("number");  // -999 for "no number"
        QTest::newRow("plain") << QByteArray("12") << 12;
        QTest::newRow("negative") << QByteArray("-3") << -3;
        QTest::newRow("plus") << QByteArray("+4") << 4;
        // The whole text must be a number; the leading 1 is not accepted on its own.
        QTest::newRow("trailing letters") << QByteArray("1x") << -999;
        QTest::newRow("empty") << QByteArray("") << -999;
        QTest::newRow("sign only") << QByteArray("-") << -999;
        QTest::newRow("two signs") << QByteArray("+-1") << -999;
        // Beyond the range of int, whose largest value is 2147483647. It must give no number, not
        // a cut-off or wrapped one.
        QTest::newRow("too large") << QByteArray("99999999999") << -999;
    }

    void integers() {
        QFETCH(QByteArray, text);
        QFETCH(int, number);
        QCOMPARE(br::ParseInteger(text.toStdString()).value_or(-999), number);
    }

    void fourNumbers_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QList<int>>("numbers");
        QTest::newRow("commas") << QByteArray("1,2,3,4") << QList<int>{1, 2, 3, 4};
        // Blanks and commas separate alike, a run of them counts once, and the comma at the end
        // does not start a fifth number.
        QTest::newRow("blanks and runs") << QByteArray(" 1 ,, 2  3,4,") << QList<int>{1, 2, 3, 4};
        QTest::newRow("two only") << QByteArray("10,20") << QList<int>{10, 20, 70, 80};
        // The x uses up the second place, which takes the fallback 60; 30 and 40 stay third and
        // fourth instead of moving up.
        QTest::newRow("one does not convert")
            << QByteArray("10,x,30,40") << QList<int>{10, 60, 30, 40};
        QTest::newRow("none converts") << QByteArray("abc") << QList<int>{50, 60, 70, 80};
        QTest::newRow("more than four") << QByteArray("1,2,3,4,5") << QList<int>{1, 2, 3, 4};
    }

    void fourNumbers() {
        QFETCH(QByteArray, value);
        QFETCH(QList<int>, numbers);
        // The fallbacks differ from one another and from the numbers in the rows, so the result
        // shows which place each came from.
        const br::FourNumbers parsed = br::ParseFourNumbers(value.toStdString(), {50, 60, 70, 80});
        QCOMPARE(QList<int>(parsed.begin(), parsed.end()), numbers);
    }

    void settingsFileName_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("name");
        QTest::newRow("no extension") << "/usr/bin/batchreplace"
                                      << "batchreplace.INI";
        // Only the last extension is replaced, so tool.bin.exe keeps its .bin.
        QTest::newRow("extension") << "/opt/x/tool.bin.exe"
                                   << "tool.bin.INI";
        // A dot counts only in the last part of the path. Searching the whole path would cut it
        // off at /a.
        QTest::newRow("dot in a folder only") << "/a.b/tool"
                                              << "tool.INI";
        // A backslash separates folders too, even on a platform where it is an ordinary character
        // in names.
        QTest::newRow("old notation") << "C:\\TOOLS\\TALVENOR.EXE"
                                      << "TALVENOR.INI";
    }

    void settingsFileName() {
        QFETCH(QString, executable);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(br::SettingsFileName(executable.toStdString())), name);
    }

    void settingsFolder() {
        // The variable belongs to the whole process, so the old value is put back at the end for
        // whatever runs later.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", "/somewhere/config");
        QCOMPARE(br::SettingsFolder(), std::filesystem::path("/somewhere/config"));
        // A relative path does not count as set, and the folder falls back to .config in the home
        // folder.
        qputenv("XDG_CONFIG_HOME", "relative/is/ignored");
        QCOMPARE(br::SettingsFolder(),
                 std::filesystem::path(qgetenv("HOME").toStdString()) / ".config");
        qputenv("XDG_CONFIG_HOME", saved);
    }
};

// Needs no window system: nothing here makes a widget, so a core application is enough.
QTEST_GUILESS_MAIN(IniFileTest)
#include "ini_file_test.moc"
