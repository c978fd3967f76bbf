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

// Drives the real form through its menu actions and compares settings files, rewritten files, logs
// and error boxes with exact expected values. Slots whose names end in _data supply the rows, and
// the slot of the same name runs once for each row. Persistence tests build one window in an inner
// block, let it go, then read the settings back. Run tests write a file, fill the fields, start a
// run and compare bytes. Every row depends on init having put a new folder in config_ first.
class RunOptionsTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this before each test function and again before each data row, so no switch
    // saved by one row can be found by the next.
    void init() { config_ = br::test::FreshConfigFolder(); }

    // Off at first; a change is written to [Options] at once, and the next start has it.
    void offAtFirstAndRemembered() {
        {
            // The inner block destroys this window before the next one is built, so the second can
            // know the switch only from the file.
            WindowUnderTest w;
            ShowActive(w.form);
            for (const char* name : {"miKeepLineEnds", "miNoLimits"}) {
                QAction* item = PartOf<QAction>(w.form, name);
                QVERIFY(item->isCheckable());
                QVERIFY2(!item->isChecked(), name);
            }
            PartOf<QAction>(w.form, "miKeepLineEnds")->trigger();
            // Compared before the form closes, and as the whole file: the change must have been
            // written by the trigger itself, with no form section yet.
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
        // Each second argument is the opposite of the expected result, so a read that merely
        // handed it back would fail. KeepLineEnds was triggered twice, on and then off; NoLimits
        // once.
        QVERIFY(!flags.Read("KeepLineEnds", true));
        QVERIFY(flags.Read("NoLimits", false));
    }

    void keepLineEndsKeepsThemInTheRun_data() {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QByteArray>("after");
        // The input "unit a\nunit b\r\nc" mixes both line ends and has none after its last line.
        // Off turns each end into CRLF and adds one after "c"; on leaves LF, CRLF and the open end
        // as they were.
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
        // setChecked emits toggled but not triggered, so the run has to follow the item's checked
        // state, however it was set.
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
        // The lines already end in CRLF, so a successful run changes nothing but the word, and the
        // expected bytes need no line end conversion.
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
            // replace works in place, so it is given a copy and lines keeps the original content.
            QCOMPARE(br::test::ReadBytes(file), QByteArray(lines).replace("unit", "module"));
        } else {
            QCOMPARE(w.errors.shown.size(), 1);
            QCOMPARE(w.errors.shown[0].text, QStringLiteral("List index out of bounds."));
            // The refused file must still hold its original bytes, with no part of it rewritten.
            QCOMPARE(br::test::ReadBytes(file), lines);
        }
    }

    // Each switch reaches the job as its item is checked.
    void theJobTakesEachSwitch_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("on");
        // Rows come from the table itself, two for each option, such as "NoLimits off" and
        // "NoLimits on". An option added there is tested without a change here.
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
        // The callback runs the work it is handed at once, so this test needs no window around the
        // items.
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
        // Fails when kRunOptions gains an option that has no entry in the map above, so a new
        // switch cannot go unchecked.
        QCOMPARE(taken.size(), std::size(br::kRunOptions));
        for (const auto& [name, value] : taken) {
            // In the row "NoLimits on", NoLimits must be true and KeepLineEnds false. This catches
            // a switch wired to the wrong member as well as one that is not wired at all.
            QCOMPARE(value, name == key && on);
        }
    }

    // Match case and Preserve case: at the top of the two text fields' menus, above Qt's own
    // entries, off at first, remembered in [Options] and never in [TForm1].
    void textFieldSwitchesAreOnTopOfTheirMenusAndRemembered_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("key");
        QTest::newRow("find") << "edtFind"
                              << "miMatchCase"
                              << "MatchCase";
        QTest::newRow("regex") << "edtFind"
                               << "miRegex"
                               << "Regex";
        QTest::newRow("replace") << "edtReplace"
                                 << "miPreserveCase"
                                 << "PreserveCase";
    }

    void textFieldSwitchesAreOnTopOfTheirMenusAndRemembered() {
        QFETCH(QString, field);
        QFETCH(QString, item);
        QFETCH(QString, key);
        {
            WindowUnderTest w;
            ShowActive(w.form);
            auto* edit = PartOf<QLineEdit>(w.form, qPrintable(field));
            // The event carries the point twice, in the field's own coordinates and in the
            // screen's, and goes straight to the field without a real mouse press.
            QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    edit->mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(edit, &click);
            QTRY_VERIFY(!OpenMenu().isEmpty());
            const auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // The field's switches come first, then a separator, then Qt's entries.
            QAction* first = PartOf<QAction>(w.form, qPrintable(item));
            const auto actions = menu->actions();
            const qsizetype at = actions.indexOf(first);
            QVERIFY(at >= 0);
            // The item need not be the first entry, as the find field has two switches. Whatever
            // stands above it must be checkable too, which rules out Qt's entries there.
            for (qsizetype i = 0; i <= at; ++i) {
                QVERIFY(actions.value(i)->isCheckable());
            }
            QVERIFY(first->isCheckable());
            QVERIFY(!first->isChecked());
            QVERIFY(!actions.isEmpty());
            bool separatorAfter = false;
            // Walks down from the item to the first separator and allows only checkable entries on
            // the way. With switch, switch, separator and the first switch at 0, entry 1 passes as
            // checkable and entry 2 ends the loop.
            for (qsizetype i = at + 1; i < actions.size() && !separatorAfter; ++i) {
                separatorAfter = actions.value(i)->isSeparator();
                QVERIFY(separatorAfter || actions.value(i)->isCheckable());
            }
            QVERIFY(separatorAfter);
            QVERIFY2(OpenMenu().join(u'|').contains(QStringLiteral("&Paste")),
                     qPrintable(OpenMenu().join(u'|')));
            first->trigger();
            CloseMenu();
            // Read while the form is still open, so the file holds the switch alone; closing then
            // adds the form's section.
            QCOMPARE(br::test::ReadBytes(SettingsFile()), ("[Options]\n" + key + "=1\n").toUtf8());
            w.form.close();
        }
        const QByteArray settings = br::test::ReadBytes(SettingsFile());
        QVERIFY(settings.contains("[TForm1]\n"));
        // mid takes everything from [TForm1] to the end of the file, so this check also needs
        // [Options] to stand before that section. The line above makes sure that indexOf finds it.
        QVERIFY(!settings.mid(settings.indexOf("[TForm1]")).contains(key.toUtf8()));
        WindowUnderTest w;
        QVERIFY(PartOf<QAction>(w.form, qPrintable(item))->isChecked());
    }

    // The run takes them, and the log's header names them.
    void matchCaseAndPreserveCaseReachTheRunAndTheLog_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QByteArray>("after");
        // An empty item means that no switch is set. "Unit" then matches all three spellings, and
        // each becomes "module" just as typed.
        QTest::newRow("neither") << ""
                                 << "Unit"
                                 << "Unit->module" << QByteArray("module module module\r\n");
        // Searching for "Unit" rather than "unit" leaves just the middle word to match.
        QTest::newRow("match case")
            << "miMatchCase"
            << "Unit"
            << "Unit->module (match case)" << QByteArray("unit module UNIT\r\n");
        // Each replacement takes the case of the word it replaces: unit, Unit and UNIT give
        // module, Module and MODULE.
        QTest::newRow("preserve case")
            << "miPreserveCase"
            << "unit"
            << "unit->module (preserve case)" << QByteArray("module Module MODULE\r\n");
        // The anchor ties the pattern to the start of the line, so one word of the three is
        // replaced.
        QTest::newRow("regular expression")
            << "miRegex"
            << "^u\\w+"
            << "^u\\w+->module (regular expression)" << QByteArray("module Unit UNIT\r\n");
    }

    void matchCaseAndPreserveCaseReachTheRunAndTheLog() {
        QFETCH(QString, item);
        QFETCH(QString, find);
        QFETCH(QString, header);
        QFETCH(QByteArray, after);
        QTemporaryDir folder;
        const QString file = folder.filePath("a.pas");
        br::test::WriteBytes(file, "unit Unit UNIT\n");
        WindowUnderTest w;
        if (!item.isEmpty()) {
            PartOf<QAction>(w.form, qPrintable(item))->setChecked(true);
        }
        w.ui.cbBackup->setChecked(false);
        w.ui.lbFiles->addItem(file);
        w.ui.edtFind->setText(find);
        w.ui.edtReplace->setText("module");
        QVERIFY(w.RunToEnd());
        QVERIFY(w.errors.shown.isEmpty());
        QCOMPARE(br::test::ReadBytes(file), after);
        // The whole log is compared, so an extra line fails too. Match case and the regular
        // expression replace one word, the other rows three.
        QCOMPARE(
            br::test::LogLines(w.form),
            QStringList({"Log", header,
                         file + " - " + (item == "miMatchCase" || item == "miRegex" ? "1" : "3") +
                             " replacement(s)"}));
    }

    // A pattern that does not compile stops Start with the error box, before any file is read.
    void wrongRegularExpressionStopsStartWithTheReason() {
        QTemporaryDir folder;
        const QString file = folder.filePath("a.pas");
        br::test::WriteBytes(file, "unit\n");
        WindowUnderTest w;
        PartOf<QAction>(w.form, "miRegex")->setChecked(true);
        w.ui.lbFiles->addItem(file);
        // Had the run gone on to its files, this one could not be opened; the single error
        // expected below is about the pattern instead.
        w.ui.lbFiles->addItem(folder.filePath("missing.pas"));
        w.ui.edtFind->setText("unit(");
        w.ui.edtReplace->setText("module");
        w.ui.btnStart->click();
        // Checked straight after the click without waiting, so the box must have been shown before
        // click returned.
        QCOMPARE(w.errors.shown.size(), 1);
        // The offset counts from 0: "unit(" has five characters, so 5 is the end of the pattern,
        // where the parenthesis is missing.
        QCOMPARE(w.errors.shown.front().text,
                 QStringLiteral("Invalid regular expression \"unit(\": missing closing "
                                "parenthesis at offset 5."));
        QCOMPARE(br::test::ReadBytes(file), QByteArray("unit\n"));
        // Not even the header line is logged, so the pattern is refused before the log is touched.
        QCOMPARE(br::test::LogLines(w.form), QStringList({"Log"}));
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
        // Matches a text with exactly one ampersand, followed by the key. "A&dd" gives "d"; a text
        // without an ampersand, or with a doubled one, does not match and fails the test.
        static const QRegularExpression accessKey(QStringLiteral("^[^&]*&([^&])[^&]*$"));
        for (const QAction* item : PartOf<QMenu>(w.form, qPrintable(menu))->actions()) {
            if (item->isSeparator()) {
                continue;
            }
            const QRegularExpressionMatch match = accessKey.match(item->text());
            QVERIFY2(match.hasMatch(), qPrintable(item->text()));
            // Access keys ignore case, so "K" and "k" would clash and are stored as one.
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
        // The key goes to the popup, not to the form, because the open menu is what handles access
        // keys.
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_K);
        // Choosing an item closes the menu, so the wait ends once the key has taken effect.
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        QVERIFY(PartOf<QAction>(w.form, "miKeepLineEnds")->isChecked());
        CloseMenu();
    }

  private:
    QString SettingsFile() const { return config_->filePath("run_options_tests.INI"); }

    // Replacing or destroying the pointer deletes the folder on disk with its settings file, so it
    // has to live as long as a test's windows and reads.
    std::unique_ptr<QTemporaryDir> config_;
};

// Supplies main with the application object that widgets need. The .moc file is included below
// because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(RunOptionsTest)
#include "run_options_test.moc"
