// The switches of the log's menu that runs take, remembered in [Options]; the access keys of
// the context menus.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

#include "settings/option_flags.h"
#include "tests/support/window_fakes.h"
#include "window/job_form.h"
#include "window/run_options.h"

using br::test::CloseMenu;
using br::test::OpenMenu;
using br::test::PartOf;
using br::test::RightClick;
using br::test::ShowActive;
using br::test::WindowUnderTest;

class RunOptionsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        config_ = std::make_unique<QTemporaryDir>();
        br::test::UseConfigFolder(*config_);
    }

    // Off at first; a change is written to [Options] at once, and the next start has it.
    void offAtFirstAndRemembered() {
        {
            WindowUnderTest w;
            ShowActive(w.form);
            for (const char* name : {"miKeepLineEnds", "miNoLimits"}) {
                QAction* item = PartOf<QAction>(w.form, name);
                QVERIFY(item->isCheckable());
                QVERIFY2(!item->isChecked(), name);
            }
            PartOf<QAction>(w.form, "miKeepLineEnds")->trigger();
            QCOMPARE(br::test::ReadBytes(SettingsFile()),
                     QByteArray("[Options]\nKeepLineEnds=1\n"));
            w.form.close();
        }
        QVERIFY(br::test::ReadBytes(SettingsFile()).contains("[TForm1]\n"));
        {
            WindowUnderTest w;
            QVERIFY(PartOf<QAction>(w.form, "miKeepLineEnds")->isChecked());
            QVERIFY(!PartOf<QAction>(w.form, "miNoLimits")->isChecked());
            PartOf<QAction>(w.form, "miNoLimits")->trigger();
            PartOf<QAction>(w.form, "miKeepLineEnds")->trigger();
        }
        const br::OptionFlags flags(br::IniFile(SettingsFile().toStdString()));
        QVERIFY(!flags.Read("KeepLineEnds", true));
        QVERIFY(flags.Read("NoLimits", false));
    }

    void keepLineEndsKeepsThemInTheRun_data() {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("off") << false << QByteArray("module a\r\nmodule b\r\nc\r\n");
        QTest::newRow("on") << true << QByteArray("module a\nmodule b\r\nc");
    }

    void keepLineEndsKeepsThemInTheRun() {
        QFETCH(bool, keep);
        QFETCH(QByteArray, after);
        QTemporaryDir folder;
        const QString file = folder.filePath("a.pas");
        br::test::WriteBytes(file, "unit a\nunit b\r\nc");
        WindowUnderTest w;
        PartOf<QAction>(w.form, "miKeepLineEnds")->setChecked(keep);
        w.ui.lbFiles->addItem(file);
        w.ui.edtFind->setText("unit");
        w.ui.edtReplace->setText("module");
        QVERIFY(w.RunToEnd());
        QVERIFY(w.errors.shown.isEmpty());
        QCOMPARE(br::test::ReadBytes(file), after);
    }

    // More lines than the limit: refused at first, taken with No size limits.
    void noSizeLimitsTakesALongFile_data() {
        QTest::addColumn<bool>("noLimits");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }

    void noSizeLimitsTakesALongFile() {
        QFETCH(bool, noLimits);
        QTemporaryDir folder;
        const QString file = folder.filePath("long.pas");
        QByteArray lines;
        for (int i = 0; i < 20000; ++i) {
            lines += "unit\r\n";
        }
        br::test::WriteBytes(file, lines);
        WindowUnderTest w;
        PartOf<QAction>(w.form, "miNoLimits")->setChecked(noLimits);
        w.ui.cbBackup->setChecked(false);
        w.ui.lbFiles->addItem(file);
        w.ui.edtFind->setText("unit");
        w.ui.edtReplace->setText("module");
        QVERIFY(w.RunToEnd());
        if (noLimits) {
            QVERIFY(w.errors.shown.isEmpty());
            QCOMPARE(br::test::ReadBytes(file), QByteArray(lines).replace("unit", "module"));
        } else {
            QCOMPARE(w.errors.shown.size(), 1);
            QCOMPARE(w.errors.shown[0].text, QStringLiteral("List index out of bounds."));
            QCOMPARE(br::test::ReadBytes(file), lines);
        }
    }

    // Each switch reaches the job as its item is checked.
    void theJobTakesEachSwitch_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("on");
        for (const br::RunOption& option : br::kRunOptions) {
            for (const bool on : {false, true}) {
                QTest::addRow("%s %s", option.key, on ? "on" : "off")
                    << QString::fromLatin1(option.key) << on;
            }
        }
    }

    void theJobTakesEachSwitch() {
        QFETCH(QString, key);
        QFETCH(bool, on);
        QListWidget files;
        QLineEdit find;
        QLineEdit replace;
        QCheckBox whole;
        QCheckBox backup;
        QAction continueAfterFailures;
        QMenu menu;
        br::OptionFlags flags(br::IniFile(config_->filePath("x.INI").toStdString()));
        const br::RunOptionItems options(menu, flags,
                                         [](const std::function<void()>& work) { work(); });
        PartOf<QAction>(menu, qPrintable("mi" + key))->setChecked(on);
        const br::ReplaceJob job =
            br::JobForm{files, find, replace, whole, backup, continueAfterFailures, options}.Job(
                false);
        const std::map<QString, bool> taken = {
            {"KeepLineEnds", job.lineEnds == br::LineEnds::Keep},
            {"NoLimits", job.noLimits},
        };
        QCOMPARE(taken.size(), std::size(br::kRunOptions));
        for (const auto& [name, value] : taken) {
            QCOMPARE(value, name == key && on);
        }
    }

    // Every item of a context menu has an access key of its own.
    void eachMenuItemHasItsOwnAccessKey_data() {
        QTest::addColumn<QString>("menu");
        QTest::newRow("files") << "pmFiles";
        QTest::newRow("log") << "pmLog";
    }

    void eachMenuItemHasItsOwnAccessKey() {
        QFETCH(QString, menu);
        WindowUnderTest w;
        QSet<QChar> keys;
        static const QRegularExpression accessKey(QStringLiteral("^[^&]*&([^&])[^&]*$"));
        for (const QAction* item : PartOf<QMenu>(w.form, qPrintable(menu))->actions()) {
            if (item->isSeparator()) {
                continue;
            }
            const QRegularExpressionMatch match = accessKey.match(item->text());
            QVERIFY2(match.hasMatch(), qPrintable(item->text()));
            const QChar key = match.captured(1).at(0).toLower();
            QVERIFY2(!keys.contains(key), qPrintable(item->text()));
            keys.insert(key);
        }
    }

    // The access key chooses the item in the open menu.
    void theAccessKeyChoosesTheItem() {
        WindowUnderTest w;
        ShowActive(w.form);
        RightClick(*w.ui.memLog);
        QTRY_VERIFY(!OpenMenu().isEmpty());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_K);
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        QVERIFY(PartOf<QAction>(w.form, "miKeepLineEnds")->isChecked());
        CloseMenu();
    }

  private:
    QString SettingsFile() const { return config_->filePath("run_options_tests.INI"); }

    std::unique_ptr<QTemporaryDir> config_;
};

QTEST_MAIN(RunOptionsTest)
#include "run_options_test.moc"
