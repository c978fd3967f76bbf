// The "Character set" submenu of the context menu of "Text to find", remembered in [Options].
#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QtTest>
#include <memory>

#include "settings/option_flags.h"
#include "tests/support/window_fakes.h"
#include "window/main.h"

using br::test::OpenMenu;
using br::test::PartOf;
using br::test::ShowActive;
using br::test::WindowUnderTest;

class CharsetMenuTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { config_ = br::test::FreshConfigFolder(); }

    // After the line edit's own entries; "From the system" checked at first, a choice written at
    // once and checked at the next start.
    void offersTheSetsAndRemembersTheChoice() {
        {
            WindowUnderTest w;
            ShowActive(w.form);
            w.ui.edtFind->setFocus();
            QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    w.ui.edtFind->mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(w.ui.edtFind, &click);
            QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
            // One menu: Match case at the top, the line edit's own entries, then the sets.
            QCOMPARE(OpenMenu().first(), "&Match case");
            QVERIFY(OpenMenu().join(u'|').contains("&Paste"));
            QCOMPARE(OpenMenu().last(), "Character s&et");
            br::test::CloseMenu();
            auto* menu = PartOf<QMenu>(w.form, "pmCharset");
            QStringList captions;
            for (const QAction* item : menu->actions()) {
                captions << item->text() + (item->isChecked() ? " *" : "");
            }
            QCOMPARE(captions, QStringList({"From the &system *", "&Automatic, per file", "&UTF-8",
                                            "Windows-125&0", "Windows-125&1", "Windows-125&2",
                                            "&ISO-8859-15", "&KOI8-R", "UTF-1&6"}));
            PartOf<QAction>(w.form, "miCharsetKoi8r")->trigger();
            QCOMPARE(br::test::ReadBytes(SettingsFile()),
                     QByteArray("[Options]\nCharset=koi8-r\n"));
            w.form.close();
        }
        {
            WindowUnderTest w;
            QVERIFY(PartOf<QAction>(w.form, "miCharsetKoi8r")->isChecked());
            QVERIFY(!PartOf<QAction>(w.form, "miCharsetSystem")->isChecked());
            PartOf<QAction>(w.form, "miCharsetSystem")->trigger();
        }
        const br::OptionFlags flags(br::IniFile(SettingsFile().toStdString()));
        QCOMPARE(flags.ReadText("Charset"), std::string());
    }

    // The files and texts in the set chosen; a text it cannot hold stops Start.
    void runsInTheSetChosen() {
        QTemporaryDir folder;
        const QString file = folder.filePath("a.pas");
        br::test::WriteBytes(file, "\xcf\xd0\xc8\xc2\xc5\xd2 \x88\n");  // ПРИВЕТ € in cp1251
        WindowUnderTest w;
        w.ui.lbFiles->addItem(file);
        w.ui.cbBackup->setChecked(false);
        PartOf<QAction>(w.form, "miCharsetKoi8r")->trigger();
        w.ui.edtFind->setText(QString::fromUtf8("\xe2\x82\xac"));  // no € in KOI8-R
        w.ui.edtReplace->setText("x");
        w.ui.btnStart->click();
        QCOMPARE(w.errors.shown.size(), 1);
        QCOMPARE(w.errors.shown.takeFirst().text,
                 QString::fromUtf8("Cannot encode text \xe2\x82\xac."));
        QCOMPARE(br::test::ReadBytes(file), QByteArray("\xcf\xd0\xc8\xc2\xc5\xd2 \x88\n"));

        PartOf<QAction>(w.form, "miCharsetWindows1251")->trigger();
        w.ui.edtFind->setText(
            QString::fromUtf8("\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"));
        w.ui.edtReplace->setText(QString::fromUtf8("\xe2\x82\xac"));
        QVERIFY(w.RunToEnd());
        QVERIFY(w.errors.shown.isEmpty());
        QCOMPARE(br::test::ReadBytes(file), QByteArray("\x88 \x88\r\n"));

        // Automatic: the UTF-8 file in UTF-8, the texts as typed.
        br::test::WriteBytes(file, "caf\xc3\xa9 \xe2\x82\xac\n");
        PartOf<QAction>(w.form, "miCharsetAuto")->trigger();
        w.ui.edtFind->setText(QString::fromUtf8("CAF\xc3\x89"));
        w.ui.edtReplace->setText(QString::fromUtf8("\xd0\xbc\xd0\xb8\xd1\x80"));
        QVERIFY(w.RunToEnd());
        QVERIFY(w.errors.shown.isEmpty());
        QCOMPARE(br::test::ReadBytes(file),
                 QByteArray("\xd0\xbc\xd0\xb8\xd1\x80 \xe2\x82\xac\r\n"));
    }

  private:
    QString SettingsFile() const { return config_->filePath("charset_menu_tests.INI"); }

    std::unique_ptr<QTemporaryDir> config_;
};

QTEST_MAIN(CharsetMenuTest)
#include "charset_menu_test.moc"
