// The [Options] section: switches read as 0 or 1 with a fallback, written without touching the
// window's own section.
#include <QtTest>
#include <optional>

#include "settings/option_flags.h"
#include "tests/support/window_fakes.h"

// Lets an optional be a column of a data table, where no value means that no file is written.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

class OptionFlagsTest : public QObject {
    Q_OBJECT

  private slots:
    // Where the file decides, the fallback is the opposite of the expected answer, so a Read that
    // merely returned its fallback would fail in those rows.
    void read_data() {
        QTest::addColumn<std::optional<QByteArray>>("file");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("read");
        const std::optional<QByteArray> missing;
        QTest::newRow("no file") << missing << false << false;
        QTest::newRow("no file, on at first") << missing << true << true;
        // The key does exist, but in the section of the window, where the switch must not be
        // looked for.
        QTest::newRow("no section")
            << std::optional<QByteArray>("[TForm1]\nKeepLineEnds=1\n") << false << false;
        QTest::newRow("on") << std::optional<QByteArray>("[Options]\nKeepLineEnds=1\n") << false
                            << true;
        QTest::newRow("off") << std::optional<QByteArray>("[Options]\nKeepLineEnds=0\n") << true
                             << false;
        QTest::newRow("other capitals, blanks")
            << std::optional<QByteArray>("[options]\nkeeplineends = 1 \n") << false << true;
        QTest::newRow("neither 0 nor 1")
            << std::optional<QByteArray>("[Options]\nKeepLineEnds=yes\n") << false << false;
        // Only 0 and 1 are switches. Any other number is treated like text and leaves the fallback
        // in force.
        QTest::newRow("2") << std::optional<QByteArray>("[Options]\nKeepLineEnds=2\n") << true
                           << true;
        QTest::newRow("empty") << std::optional<QByteArray>("[Options]\nKeepLineEnds=\n") << true
                               << true;
    }

    void read() {
        QFETCH(std::optional<QByteArray>, file);
        QFETCH(bool, fallback);
        QFETCH(bool, read);
        QTemporaryDir folder;
        const QString path = folder.filePath("batchreplace.INI");
        if (file) {
            br::test::WriteBytes(path, *file);
        }
        // Read works on a const object: asking for a switch changes nothing.
        const br::OptionFlags flags(br::IniFile(path.toStdString()));
        QCOMPARE(flags.Read("KeepLineEnds", fallback), read);
    }

    void writeKeepsTheOtherSections() {
        QTemporaryDir folder;
        const QString path = folder.filePath("batchreplace.INI");
        br::test::WriteBytes(path, "[TForm1]\nFlags=0\nedtFind_Text=unit\n");
        br::OptionFlags flags(br::IniFile(path.toStdString()));
        // The first write adds the section at the end of the file; the second finds it and adds
        // its key below the first.
        flags.Write("KeepLineEnds", true);
        flags.Write("NoLimits", false);
        QCOMPARE(br::test::ReadBytes(path),
                 QByteArray("[TForm1]\nFlags=0\nedtFind_Text=unit\n[Options]\nKeepLineEnds=1\n"
                            "NoLimits=0\n"));
        // The key exists by now, so its line is changed in place and the order of the two switches
        // stays.
        flags.Write("KeepLineEnds", false);
        QCOMPARE(br::test::ReadBytes(path),
                 QByteArray("[TForm1]\nFlags=0\nedtFind_Text=unit\n[Options]\nKeepLineEnds=0\n"
                            "NoLimits=0\n"));
        // The fallback is true, so false can only have come from the file.
        QVERIFY(!flags.Read("KeepLineEnds", true));
    }

    void aFailedWriteSaysWhichFile() {
        QTemporaryDir folder;
        br::OptionFlags flags(br::IniFile(folder.filePath("file/batchreplace.INI").toStdString()));
        // An ordinary file now stands where the folder would have to be, so the folder cannot be
        // made and the write must throw.
        br::test::WriteBytes(folder.filePath("file"), "not a folder");
        try {
            flags.Write("KeepLineEnds", true);
            // Reached only if Write returned normally; without it a missing exception would pass
            // unnoticed.
            QFAIL("no failure");
        } catch (const br::IniWriteError& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Unable to write to batchreplace.INI"));
        }
    }
};

QTEST_MAIN(OptionFlagsTest)
#include "option_flags_test.moc"
