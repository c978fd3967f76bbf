// Copy as command line: the command on the clipboard, pasted into the real /bin/sh, changes a
// copy of the files exactly as Start changes the files themselves.
#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QProcess>
#include <QtTest>
#include <memory>

#include "tests/support/cli_run.h"
#include "tests/support/snapshot.h"
#include "tests/support/window_fakes.h"
#include "window/command_line.h"

using br::test::PartOf;
using br::test::WindowUnderTest;

namespace {

// Names a shell would take apart unless quoted, one that is no UTF-8, and plain ones.
QByteArrayList Names(int plain) {
    QByteArrayList names = {"a.pas",     "my file.pas",   "it's $HOME `id`.pas",
                            "-dash.pas", "new\nline.pas", "d\xe9j\xe0 \\.pas"};
    for (int i = 0; i < plain; ++i) {
        names << QByteArray("f") + QByteArray::number(i) + ".pas";
    }
    return names;
}

// Holds unit in three spellings, alone and inside longer words, and ends its lines with \n, \r\n
// and \r, so that the switches for whole words, case and line ends each change the result. The
// last line has no end.
const QByteArray kText = "unit Unit UNIT units unit1\nuses unit, Unit2;\r\n(* unit *)\rend";

QByteArrayList WriteFiles(const QString& folder, const QByteArrayList& names) {
    QByteArrayList paths;
    for (const QByteArray& name : names) {
        // Joined as bytes: a name that is no UTF-8 might not survive a trip through QString.
        paths << QFile::encodeName(folder) + "/" + name;
        br::test::WriteFile(paths.back().toStdString(), (kText + name).toStdString());
    }
    return paths;
}

}  // namespace

// Runs one job over two equal folders, by the copied command and by Start, and compares the
// outcome; the other two tests call CommandLineOf on a hand-made job without a window.
class CopyCommandTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        config_ = br::test::FreshConfigFolder();
        // batchreplace-cli by its name, as a user's shell finds it.
        bin_ = std::make_unique<QTemporaryDir>();
        QVERIFY(QFile::link(QString::fromLocal8Bit(br::test::CliPath()),
                            bin_->filePath("batchreplace-cli")));
    }

    // The switches are object names in the window: "cb" starts a check box, "mi" a menu action.
    void theCommandDoesWhatStartDoes_data() {
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("replace");
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<int>("plainFiles");
        QTest::newRow("whole words, backup")
            << "unit"
            << "mo'd $x" << QStringList{"cbWhole", "cbBackup"} << 0;
        QTest::newRow("keep line ends, match case")
            << "Unit"
            << "Module" << QStringList{"miKeepLineEnds", "miMatchCase", "miNoLimits"} << 0;
        QTest::newRow("preserve case, continue after failures")
            << "unit"
            << "module" << QStringList{"miPreserveCase", "miContinueAfterFailures", "cbBackup"}
            << 0;
        QTest::newRow("nothing found") << "absent"
                                       << "x" << QStringList{"cbBackup"} << 0;
        QTest::newRow("many files, listed by printf")
            << "unit"
            << "\"module\\" << QStringList{"cbWhole", "cbBackup", "miKeepLineEnds"} << 10;
    }

    void theCommandDoesWhatStartDoes() {
        QFETCH(QString, find);
        QFETCH(QString, replace);
        QFETCH(QStringList, switches);
        QFETCH(int, plainFiles);
        QTemporaryDir byCommand;
        QTemporaryDir byStart;
        const QByteArrayList names = Names(plainFiles);
        const QByteArrayList commandFiles = WriteFiles(byCommand.path(), names);
        const QByteArrayList startFiles = WriteFiles(byStart.path(), names);

        WindowUnderTest w;
        w.ui.cbWhole->setChecked(false);
        w.ui.cbBackup->setChecked(false);
        for (const QString& name : switches) {
            if (name.startsWith("cb")) {
                PartOf<QCheckBox>(w.form, qPrintable(name))->setChecked(true);
            } else {
                PartOf<QAction>(w.form, qPrintable(name))->setChecked(true);
            }
        }
        w.ui.edtFind->setText(find);
        w.ui.edtReplace->setText(replace);

        w.form.AddFiles(commandFiles);
        PartOf<QAction>(w.form, "miCopyCommandLine")->trigger();
        QVERIFY(w.errors.shown.isEmpty());
        const QString command = QApplication::clipboard()->text();
        // The short lists are named after --; the long one goes through printf with a zero byte
        // after each name, which keeps the name with a newline in one piece.
        QVERIFY2(command.contains(plainFiles > 0 ? "printf '%s\\0'" : " -- "), qPrintable(command));
        // A trailing newline would run the command as soon as it is pasted.
        QVERIFY(!command.endsWith(u'\n'));

        QProcess sh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", bin_->path() + ":/usr/bin:/bin");
        env.insert("LC_ALL", "C.UTF-8");
        sh.setProcessEnvironment(env);
        // Without arguments sh reads commands from its input, so it ends once the channel below is
        // closed, with the exit code of the last command.
        sh.start("/bin/sh", {});
        QVERIFY(sh.waitForStarted());
        // The command has passed through a QString, so it must spell the name that is no UTF-8 in
        // characters that toUtf8 keeps.
        sh.write(command.toUtf8() + "\n");  // pasted, then Enter
        sh.closeWriteChannel();
        QVERIFY(sh.waitForFinished(60000));
        // Zero is also expected where nothing is found.
        QVERIFY2(sh.exitCode() == 0, sh.readAllStandardError().constData());

        // Takes the first folder's files off the list, or Start would work on them a second time
        // before the comparison.
        w.ui.miRemoveAll->trigger();
        w.form.AddFiles(startFiles);
        QVERIFY(w.RunToEnd());
        QVERIFY(w.errors.shown.isEmpty());

        const br::test::Snapshot want = br::test::TakeSnapshot(byStart.path().toStdString());
        const br::test::Snapshot got = br::test::TakeSnapshot(byCommand.path().toStdString());
        QVERIFY2(got == want, br::test::Changes(want, got).c_str());
        // The run did something to compare, where it finds anything.
        QCOMPARE(
            br::test::ReadFile(startFiles[0].toStdString()) == (kText + names[0]).toStdString(),
            find == "absent");
    }

    // A relative name is taken from the current folder, where Start takes it.
    void aRelativeNameIsTakenFromTheCurrentFolder() {
        br::ReplaceJob job;
        job.findText = "a";
        job.files = {"src/x.pas"};
        // With a null buffer getcwd allocates the result itself, so it is copied and then given
        // back with free.
        char* folder = ::getcwd(nullptr, 0);
        const std::string here = folder;
        std::free(folder);
        const std::string command = br::CommandLineOf(job);
        QVERIFY2(command.ends_with(" -- " + here + "/src/x.pas") ||
                     command.ends_with(" -- '" + here + "/src/x.pas'"),
                 command.c_str());
    }

    // Every switch of the job as the command line names it.
    void eachSwitchAsTheCommandLineHasIt() {
        br::ReplaceJob job;
        job.findText = "a";
        job.replaceText = "";
        job.morePairs = {{"b", "c d"}};
        job.files = {"/x.pas"};
        // With no journal folder the command says --no-journal; setting one below takes that
        // switch away. Only the empty text and the one with a space are quoted.
        QCOMPARE(QString::fromStdString(br::CommandLineOf(job)),
                 "batchreplace-cli --find=a --replace='' --find=b --replace='c d' --no-journal "
                 "--encoding=utf-8 -- /x.pas");
        job.caseSensitive = job.preserveCase = job.wholeWords = job.makeBackup = true;
        job.noLimits = job.keepGoing = job.dryRun = job.regex = true;
        job.lineEnds = br::LineEnds::Keep;
        job.charset = br::Charset::Windows1252;
        job.journalFolder = "/j";
        // Zero lines of context is a value of its own: it gives --unified=0, while the job above,
        // which left it alone, gave no such switch.
        job.diffContext = 0;
        // With no files the command names an empty list, /dev/null, instead of leaving out the
        // file part.
        job.files.clear();
        QCOMPARE(QString::fromStdString(br::CommandLineOf(job)),
                 "batchreplace-cli --find=a --replace='' --find=b --replace='c d' -s "
                 "--preserve-case -r -w -b --line-ends=keep --no-limits -k -n "
                 "--encoding=windows-1252 --unified=0 --files-from=/dev/null");
    }

  private:
    std::unique_ptr<QTemporaryDir> config_;
    // Has to last as long as sh runs, as PATH points into it.
    std::unique_ptr<QTemporaryDir> bin_;
};

QTEST_MAIN(CopyCommandTest)
#include "copy_command_test.moc"
