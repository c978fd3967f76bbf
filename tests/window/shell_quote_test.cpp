// Words for a POSIX shell: each as written, and the bytes the real /bin/sh makes of it.
#include <QProcess>
#include <QtTest>

#include "window/shell_quote.h"

// The expected text pins how a word is spelled, and the shell then shows that this spelling yields
// the bytes, so a wrong expectation in the table fails as well.
class ShellQuoteTest : public QObject {
    Q_OBJECT

  private slots:
    void eachWordGivesItsBytesBack_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("word");
        QTest::newRow("plain") << QByteArray("/src/unit1.pas") << QByteArray("/src/unit1.pas");
        // Unquoted, an empty word would vanish from the command instead of being an empty
        // argument.
        QTest::newRow("empty") << QByteArray() << QByteArray("''");
        QTest::newRow("space") << QByteArray("/my src/a b.pas") << QByteArray("'/my src/a b.pas'");
        // Nothing can escape a quote inside single quotes, so the quoted part closes, \' gives the
        // quote, and a new part opens.
        QTest::newRow("quote") << QByteArray("it's") << QByteArray("'it'\\''s'");
        QTest::newRow("quotes only") << QByteArray("''") << QByteArray("\\'\\'");
        QTest::newRow("double quote") << QByteArray("say \"hi\"") << QByteArray("'say \"hi\"'");
        QTest::newRow("dollar") << QByteArray("$HOME $(id) `id`")
                                << QByteArray("'$HOME $(id) `id`'");
        QTest::newRow("backslash") << QByteArray("a\\b\\") << QByteArray("'a\\b\\'");
        // The final newline has to stay inside single quotes: $(...) strips newlines from the end
        // of its output.
        QTest::newRow("newline") << QByteArray("new\nline\n") << QByteArray("'new\nline\n'");
        QTest::newRow("leading dash") << QByteArray("-x.pas") << QByteArray("-x.pas");
        // The shell expands a tilde only when it starts a word unquoted.
        QTest::newRow("leading tilde") << QByteArray("~/a") << QByteArray("'~/a'");
        QTest::newRow("glob and comment")
            << QByteArray("#*?[a].pas;&|<>") << QByteArray("'#*?[a].pas;&|<>'");
        QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9.pas") << QByteArray("'caf\xc3\xa9.pas'");
        // A byte outside UTF-8 is made by printf from its octal value: 0xe9 is 351. The double
        // quotes keep the shell from splitting or globbing the result.
        QTest::newRow("not utf-8") << QByteArray("d\xe9j\xe0.pas")
                                   << QByteArray(
                                          "'d'\"$(printf '\\351')\"'j'\"$(printf "
                                          "'\\340')\"'.pas'");
        QTest::newRow("bytes in a row")
            << QByteArray("\xff\xfe") << QByteArray("\"$(printf '\\377\\376')\"");
        // 0xc3 opens a two-byte sequence that never ends, so it is written in octal like a stray
        // byte.
        QTest::newRow("cut utf-8") << QByteArray("a\xc3") << QByteArray("'a'\"$(printf '\\303')\"");
        QTest::newRow("tab and escape") << QByteArray("a\tb\x1b[31m")
                                        << QByteArray(
                                               "'a'\"$(printf '\\011')\"'b'\"$(printf "
                                               "'\\033')\"'[31m'");
        // The two bytes are valid UTF-8 for U+009B, a control character, yet both go out in octal.
        QTest::newRow("C1 control") << QByteArray("a\xc2\x9b")
                                    << QByteArray(
                                           "'a'\"$(printf "
                                           "'\\302\\233')\"");
        QTest::newRow("quote then byte")
            << QByteArray("'\xe9'") << QByteArray("\\'\"$(printf '\\351')\"\\'");
    }

    void eachWordGivesItsBytesBack() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, word);
        const std::string quoted = br::ShellQuoted(bytes.toStdString());
        QCOMPARE(QByteArray::fromStdString(quoted), word);
        // Decoding replaces invalid bytes, so only valid UTF-8 survives the round trip.
        QVERIFY(QString::fromUtf8(word).toUtf8() == word);  // plain text, for the clipboard
        QProcess sh;
        // %s adds no newline and leaves backslashes alone, so the output can be compared byte for
        // byte.
        sh.start("/bin/sh", {"-c", "printf '%s' " + QString::fromUtf8(word)});
        QVERIFY(sh.waitForFinished());
        QCOMPARE(sh.exitCode(), 0);
        QCOMPARE(sh.readAllStandardOutput(), bytes);
    }
};

QTEST_MAIN(ShellQuoteTest)
#include "shell_quote_test.moc"
