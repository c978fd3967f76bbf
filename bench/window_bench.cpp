// window_bench: Qt benchmarks of the window with many files.
//
//   window_bench [Qt Test options] [BENCHMARK]
//
// appendNewNames: 20,000 names added onto a list of 20,000, half of them listed already in other
// capitals; fillTheList, the 20,000 listed ones alone, is what that costs at least.
// windowRun: one run of the real window (Start to the end of the run, its log shown) over the
// files named in the file BENCH_LIST, "needle" to "pin", whole words, no backup, as bench/window
// runs batchreplace-cli on the same files; skipped without BENCH_LIST.
// previewAgainstDryRun: "Preview changes ..." (to its dialog shown) against "Dry run" over the
// same files, in turns, five rounds each; both only read, so one copy serves. Prints both
// medians and their ratio; the result is the preview's median. Skipped without BENCH_LIST.
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <vector>

#include "window/default_handler.h"
#include "window/file_list.h"
#include "window/main.h"
#include "window/open_dialog.h"
#include "window/path_dialogs.h"

namespace {

constexpr int kNames = 20000;

// The boxes and dialogs of the window: none should appear during a benchmark.
class NoDialogs : public br::ErrorBoxDisplay,
                  public br::FileDialogDisplay,
                  public br::FolderDialogDisplay,
                  public br::SaveDialogDisplay {
  public:
    void ShowError(QWidget*, const QString&, const QString& text) override { errors << text; }
    std::optional<QStringList> ShowOpen(QWidget*, const br::OpenDialogSettings&) override {
        return std::nullopt;
    }
    std::optional<QString> ChooseFolder(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<QString> ChooseSaveName(QWidget*, const QString&) override {
        return std::nullopt;
    }
    QStringList errors;
};

QStringList ListedNames() {
    QStringList names;
    for (int i = 0; i < kNames; ++i) {
        names << QStringLiteral("/home/me/src/d%1/Unit%2.pas").arg(i % 100).arg(i);
    }
    return names;
}

// Every other name is listed already in other capitals; the rest are new.
QStringList ChosenNames() {
    QStringList names;
    for (int i = 0; i < kNames; ++i) {
        names << (i % 2 == 0 ? QStringLiteral("/HOME/ME/SRC/D%1/UNIT%2.PAS").arg(i % 100).arg(i)
                             : QStringLiteral("/home/me/src/d%1/new%2.pas").arg(i % 100).arg(i));
    }
    return names;
}

}  // namespace

class WindowBench : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // The window's settings file goes into a folder of its own.
        QVERIFY(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    }

    void fillTheList() {
        const QStringList listed = ListedNames();
        QBENCHMARK {
            QListWidget list;
            list.addItems(listed);
        }
    }

    void appendNewNames() {
        const QStringList listed = ListedNames();
        const QStringList chosen = ChosenNames();
        int count = 0;
        QBENCHMARK {
            QListWidget list;
            list.addItems(listed);
            br::AppendNewNames(list, chosen);
            count = list.count();
        }
        QCOMPARE(count, kNames + kNames / 2);
    }

    void windowRun() {
        const QByteArray listFile = qgetenv("BENCH_LIST");
        if (listFile.isEmpty()) {
            QSKIP("BENCH_LIST names no list of files");
        }
        // Qt Test calls a benchmark again after a first pass, and a second run would find the
        // files rewritten already: one run per process, on a fresh copy of the files.
        if (runMs_ < 0) {
            runMs_ = TimeOneRun(QString::fromLocal8Bit(listFile));
        }
        QVERIFY(runMs_ >= 0);
        QTest::setBenchmarkResult(runMs_, QTest::WalltimeMilliseconds);
    }

    void previewAgainstDryRun() {
        const QByteArray listFile = qgetenv("BENCH_LIST");
        if (listFile.isEmpty()) {
            QSKIP("BENCH_LIST names no list of files");
        }
        if (previewMs_ < 0) {
            previewMs_ = TimePreviewAndDryRun(QString::fromLocal8Bit(listFile));
        }
        QVERIFY(previewMs_ >= 0);
        QTest::setBenchmarkResult(previewMs_, QTest::WalltimeMilliseconds);
    }

  private:
    static QByteArrayList ListedFiles(const QString& listFile) {
        QFile list(listFile);
        if (!list.open(QIODevice::ReadOnly)) {
            return {};
        }
        QByteArrayList files = list.readAll().split('\n');
        files.removeAll(QByteArray());
        return files;
    }

    static qreal Median(std::vector<qreal> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }

    // The preview's median in milliseconds, from its menu item to its dialog shown; -1 when a
    // run failed.
    static qreal TimePreviewAndDryRun(const QString& listFile) {
        const QByteArrayList files = ListedFiles(listFile);
        NoDialogs dialogs;
        br::TForm1 form({dialogs, dialogs, dialogs, dialogs});
        form.AddFiles(files);
        form.findChild<QLineEdit*>(QStringLiteral("edtFind"))->setText(QStringLiteral("needle"));
        form.findChild<QLineEdit*>(QStringLiteral("edtReplace"))->setText(QStringLiteral("pin"));
        form.findChild<QCheckBox*>(QStringLiteral("cbWhole"))->setChecked(true);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) {
            return -1;
        }
        auto* preview = form.findChild<QAction*>(QStringLiteral("miPreviewChanges"));
        auto* dryRun = form.findChild<QAction*>(QStringLiteral("miDryRun"));
        auto* clearLog = form.findChild<QAction*>(QStringLiteral("miClearLog"));
        // Milliseconds from the item to the end of its run (the preview's dialog is shown by
        // then); -1 when it did not end.
        auto time = [&form, clearLog](QAction* item) -> qreal {
            clearLog->trigger();
            QSignalSpy ended(&form, &br::TForm1::runEnded);
            QElapsedTimer timer;
            timer.start();
            item->trigger();
            if (!ended.wait(600000)) {
                return -1;
            }
            const qreal ms = static_cast<qreal>(timer.nsecsElapsed()) / 1e6;
            for (QDialog* dialog : form.findChildren<QDialog*>(QStringLiteral("PreviewDialog"))) {
                dialog->reject();
            }
            QCoreApplication::processEvents();
            return ms;
        };
        std::vector<qreal> previews;
        std::vector<qreal> dryRuns;
        for (int round = 0; round < 5; ++round) {
            dryRuns.push_back(time(dryRun));
            previews.push_back(time(preview));
        }
        form.close();
        if (!dialogs.errors.isEmpty() || std::min(Median(previews), Median(dryRuns)) < 0) {
            return -1;
        }
        qInfo("%lld files: preview %.1f ms, dry run %.1f ms, ratio %.2f",
              static_cast<long long>(files.size()), Median(previews), Median(dryRuns),
              Median(previews) / Median(dryRuns));
        return Median(previews);
    }

    // Milliseconds from Start to the end of the run with its log shown; -1 when it failed.
    static qreal TimeOneRun(const QString& listFile) {
        QFile list(listFile);
        if (!list.open(QIODevice::ReadOnly)) {
            return -1;
        }
        QByteArrayList files = list.readAll().split('\n');
        files.removeAll(QByteArray());
        NoDialogs dialogs;
        br::TForm1 form({dialogs, dialogs, dialogs, dialogs});
        // The window's parts, by their object names.
        form.AddFiles(files);
        form.findChild<QLineEdit*>(QStringLiteral("edtFind"))->setText(QStringLiteral("needle"));
        form.findChild<QLineEdit*>(QStringLiteral("edtReplace"))->setText(QStringLiteral("pin"));
        form.findChild<QCheckBox*>(QStringLiteral("cbWhole"))->setChecked(true);
        form.findChild<QCheckBox*>(QStringLiteral("cbBackup"))->setChecked(false);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) {
            return -1;
        }
        QSignalSpy ended(&form, &br::TForm1::runEnded);
        QElapsedTimer timer;
        timer.start();
        form.findChild<QPushButton*>(QStringLiteral("btnStart"))->click();
        if (!ended.wait(600000)) {
            return -1;
        }
        const qreal ms = static_cast<qreal>(timer.nsecsElapsed()) / 1e6;
        const bool complete =
            dialogs.errors.isEmpty() &&
            form.findChild<QPlainTextEdit*>(QStringLiteral("memLog"))->blockCount() ==
                2 + files.size();
        form.close();
        return complete ? ms : -1;
    }

    qreal runMs_ = -1;
    qreal previewMs_ = -1;
    QTemporaryDir config_;
};

QTEST_MAIN(WindowBench)
#include "window_bench.moc"
