// The main window: its layout, a run from Start, the error box, and the keyboard.
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
#include <tuple>

#include "tests/support/eight_bit_locale.h"
#include "tests/support/window_fakes.h"
#include "window/program_title.h"
#include "window/text_codec.h"

using br::test::LogLines;
using br::test::ShowActive;
using br::test::WindowUnderTest;

namespace {

// Check boxes are covered by the button branch, as they are QAbstractButtons too. Widgets of other
// kinds give an empty string, which is what the layout rows of the list, the edit boxes and the
// log expect.
QString CaptionOf(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    return {};
}

}  // namespace

// QtTest runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Every test makes its own WindowUnderTest, so list, log and recorded errors start
// empty or at their defaults.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Each test starts as on a first start, without a settings file.
    void init() { config_ = br::test::FreshConfigFolder(); }

    void window() {
        WindowUnderTest w;
        QCOMPARE(w.form.objectName(), QStringLiteral("Form1"));
        QCOMPARE(w.form.windowTitle(), QStringLiteral("Batch string replacement"));
        QCOMPARE(w.form.size(), QSize(424, 261));
        // Equal limits mean that the user cannot resize the window, which the fixed positions in
        // layout_data rely on.
        QCOMPARE(w.form.minimumSize(), w.form.maximumSize());
        QCOMPARE(w.form.pos(), QPoint(328, 139));
        QVERIFY(w.form.font().bold());
        QCOMPARE(w.form.font().pointSize(), 8);
        // The log starts with this line, so it is the first entry in every log compared below.
        QCOMPARE(w.ui.memLog->toPlainText(), QStringLiteral("Log"));
        QVERIFY(w.ui.memLog->isReadOnly());
        // The form's font is bold and children inherit it, so the log needs its own setting to
        // differ.
        QVERIFY(!w.ui.memLog->font().bold());
        QCOMPARE(w.ui.memLog->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(w.ui.memLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(w.ui.cbWhole->isChecked());
        QVERIFY(w.ui.cbBackup->isChecked());
        QCOMPARE(w.ui.edtFind->maxLength(), 255);
        QCOMPARE(w.ui.edtReplace->maxLength(), 255);
        QCOMPARE(w.ui.lbFiles->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(!w.ui.lbFiles->isSortingEnabled());
        QVERIFY(w.ui.btnAdd->isDefault());
        QCOMPARE(w.ui.OpenDialog.objectName(), QStringLiteral("OpenDialog"));
        // A widget gets the application's focus only in an active window, so the focus cannot be
        // checked before this.
        ShowActive(w.form);
        QCOMPARE(QApplication::focusWidget(), w.ui.btnAdd);
    }

    void layout_data() {
        // Each row's tag is the object name by which layout() finds the widget, so renaming a
        // control means renaming its row. A rectangle of size 0 x 0 says that only the position is
        // checked.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("buddy");
        // Labels size themselves to their caption: only their place is fixed.
        QTest::newRow("Label1") << "QLabel" << QRect(8, 8, 0, 0) << "Fi&les"
                                << "lbFiles";
        QTest::newRow("lbFiles") << "QListWidget" << QRect(8, 24, 193, 201) << ""
                                 << "";
        QTest::newRow("btnExit") << "QPushButton" << QRect(8, 231, 60, 25) << "E&xit"
                                 << "";
        QTest::newRow("btnAdd") << "QPushButton" << QRect(75, 231, 60, 25) << "&Add ..."
                                << "";
        QTest::newRow("btnRemove") << "QPushButton" << QRect(141, 231, 60, 25) << "&Remove"
                                   << "";
        QTest::newRow("Label2") << "QLabel" << QRect(216, 8, 0, 0) << "Text to &find"
                                << "edtFind";
        QTest::newRow("edtFind") << "QLineEdit" << QRect(216, 24, 201, 20) << ""
                                 << "";
        QTest::newRow("Label3") << "QLabel" << QRect(216, 48, 0, 0) << "Re&place with"
                                << "edtReplace";
        QTest::newRow("edtReplace") << "QLineEdit" << QRect(216, 64, 201, 20) << ""
                                    << "";
        QTest::newRow("cbWhole") << "QCheckBox" << QRect(216, 96, 137, 17) << "&Whole words only"
                                 << "";
        QTest::newRow("btnStart") << "QPushButton" << QRect(216, 120, 113, 25) << "&Start"
                                  << "";
        QTest::newRow("cbBackup") << "QCheckBox" << QRect(216, 152, 169, 17) << "&Backup in *.~*"
                                  << "";
        QTest::newRow("memLog") << "QPlainTextEdit" << QRect(216, 178, 201, 76) << ""
                                << "";
    }

    void layout() {
        QFETCH(QString, kind);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QFETCH(QString, buddy);
        WindowUnderTest w;
        // The row's tag serves as the object name to look for.
        const auto* widget =
            w.form.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(widget != nullptr);
        QCOMPARE(widget->metaObject()->className(), kind);
        QCOMPARE(CaptionOf(widget), caption);
        // A label's rectangle, such as QRect(8, 8, 0, 0), is empty, so only its corner is
        // compared, and its width need only be enough for its own size hint.
        if (geometry.isEmpty()) {
            QCOMPARE(widget->pos(), geometry.topLeft());
            QVERIFY(widget->width() >= widget->sizeHint().width());
        } else {
            QCOMPARE(widget->geometry(), geometry);
        }
        if (!caption.isEmpty()) {
            // The caption fits: its text is no wider than the control leaves it room.
            QString text = caption;
            // The "&" marks the Alt letter and is not drawn, so "Fi&les" is measured as "Files".
            text.remove(u'&');
            int room = widget->width();
            // The text gets what the decoration leaves: cbWhole is 137 wide and has 117 for its
            // caption, btnExit is 60 wide and has 56. A label has its full width.
            if (qobject_cast<const QCheckBox*>(widget)) {
                room -= 20;  // the box and the gap beside it
            } else if (qobject_cast<const QPushButton*>(widget)) {
                room -= 4;  // the button's frame
            }
            QVERIFY2(widget->fontMetrics().horizontalAdvance(text) <= room, qPrintable(text));
        }
        if (!buddy.isEmpty()) {
            // Only label rows may name a buddy: for any other widget the cast gives null and the
            // call would crash.
            QCOMPARE(qobject_cast<const QLabel*>(widget)->buddy()->objectName(), buddy);
        }
    }

    void tabOrder() {
        WindowUnderTest w;
        QStringList order;
        // The focus chain is a ring, so the walk starts at the list and ends when it comes back to
        // it. The do-while is needed because the start is also the end.
        QWidget* widget = w.ui.lbFiles;
        do {
            // The chain also holds widgets that Tab skips, such as the labels, and these must not
            // count.
            if (widget->focusPolicy() & Qt::TabFocus) {
                order << widget->objectName();
            }
            widget = widget->nextInFocusChain();
        } while (widget != w.ui.lbFiles);
        const QStringList expected = {"lbFiles",    "btnExit", "btnAdd",   "btnRemove", "edtFind",
                                      "edtReplace", "cbWhole", "btnStart", "cbBackup",  "memLog"};
        // Only the first ten stops are compared, so widgets that come after the log in the ring do
        // not matter.
        QCOMPARE(order.mid(0, expected.size()), expected);
    }

    void startRunsOverTheListedFiles() {
        QTemporaryDir folder;
        const QString unit = folder.filePath("unit1.pas");
        const QString notes = folder.filePath("notes.txt");
        // Holds two whole words "unit", and "Unit1" and "UNIT2", which contain the text in another
        // case and only as part of a word.
        br::test::WriteBytes(unit, "unit Unit1;\nuses UNIT2, unit;\n");
        br::test::WriteBytes(notes, "nothing here\n");
        WindowUnderTest w;
        w.ui.lbFiles->addItems({unit, notes});
        w.ui.edtFind->setText("unit");
        w.ui.edtReplace->setText("module");

        QVERIFY(w.RunToEnd());
        // With whole words on, "Unit1" and "UNIT2" do not count, which leaves two replacements. A
        // file without a match still gets its line.
        QCOMPARE(LogLines(w.form), QStringList({"Log", "unit->module", unit + " - 2 replacement(s)",
                                                notes + " - 0 replacement(s)"}));
        QCOMPARE(br::test::ReadBytes(unit), QByteArray("module Unit1;\r\nuses UNIT2, module;\r\n"));
        // The backup's extension is "~" and the first two letters of the old one: ".pas" gives
        // ".~pa". It holds the bytes from before the run, with their LF.
        QCOMPARE(br::test::ReadBytes(folder.filePath("unit1.~pa")),
                 QByteArray("unit Unit1;\nuses UNIT2, unit;\n"));

        // The second run comes below the first; whole words off now finds "Unit1" and "UNIT2".
        w.ui.cbWhole->setChecked(false);
        // Otherwise the second run would make backups too; the one of the first run has been
        // checked already.
        w.ui.cbBackup->setChecked(false);
        QVERIFY(w.RunToEnd());
        // The first run left four lines: "Log", its header and one line per file.
        QCOMPARE(LogLines(w.form).mid(4), QStringList({"unit->module", unit + " - 2 replacement(s)",
                                                       notes + " - 0 replacement(s)"}));
        // The search ignores case, so "Unit1" becomes "module1" and "UNIT2" becomes "module2"; the
        // digits stay.
        QCOMPARE(br::test::ReadBytes(unit),
                 QByteArray("module module1;\r\nuses module2, module;\r\n"));
        QVERIFY(w.errors.shown.isEmpty());
    }

    void startWithAnEmptyListLogsTheHeaderOnly() {
        WindowUnderTest w;
        QVERIFY(w.RunToEnd());
        // The header is the find text, "->" and the replacement. Both boxes are empty, so only the
        // arrow remains.
        QCOMPARE(LogLines(w.form), QStringList({"Log", "->"}));
    }

    void aRunShowsTheWaitCursorAndTheNewestLine() {
        WindowUnderTest w;
        w.form.show();
        QList<bool> waiting;
        // Takes a sample at each change of the log, which is while the run is writing, and not
        // after it, when the cursor is already restored.
        connect(w.ui.memLog, &QPlainTextEdit::textChanged, this, [&waiting] {
            const QCursor* cursor = QApplication::overrideCursor();
            waiting << (cursor != nullptr && cursor->shape() == Qt::WaitCursor);
        });
        for (int run = 0; run < 20; ++run) {
            QVERIFY(w.RunToEnd());
        }
        // The list of files is empty, so each of the 20 runs adds just its header: one change per
        // run, each under the wait cursor.
        QCOMPARE(waiting, QList<bool>(20, true));
        // An override cursor left on the stack would keep the whole application waiting after the
        // run.
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // Also when the user has scrolled up to read earlier lines.
        QScrollBar* scroll = w.ui.memLog->verticalScrollBar();
        // Without a range to scroll, top and bottom would be the same value and the check below
        // would pass for nothing.
        QVERIFY(scroll->maximum() > 0);
        scroll->setValue(0);
        QVERIFY(w.RunToEnd());
        QCOMPARE(scroll->value(), scroll->maximum());
    }

    void aFailedRunShowsTheErrorBoxAndKeepsTheLog() {
        QTemporaryDir folder;
        const QString present = folder.filePath("a.pas");
        const QString missing = folder.filePath("missing.pas");
        br::test::WriteBytes(present, "x\n");
        WindowUnderTest w;
        // The good file comes first, to show that its result is kept when the next one fails.
        w.ui.lbFiles->addItems({present, missing});
        w.ui.edtFind->setText("x");
        ShowActive(w.form);

        QVERIFY(w.RunToEnd());
        QCOMPARE(w.errors.shown.size(), 1);
        // The box ends the message with a full stop, while the log line below has the same message
        // without one.
        QCOMPARE(w.errors.shown[0].text, "Cannot open file " + missing + ".");
        QCOMPARE(w.errors.shown[0].caption, QStringLiteral("main_window_tests"));
        // The log names the file that failed, before the box tells why.
        QCOMPARE(LogLines(w.form), QStringList({"Log", "x->", present + " - 1 replacement(s)",
                                                missing + " - Cannot open file " + missing}));
        // A failure ends the run only: the window stays open and the list keeps both names, the
        // missing one included.
        QVERIFY(w.form.isVisible());
        QCOMPARE(w.ui.lbFiles->count(), 2);

        // Also when the message names no file.
        const QString tooLong = folder.filePath("long.pas");
        // 5000 bytes without a line break make one line that is longer than a run accepts.
        br::test::WriteBytes(tooLong, QByteArray(5000, 'x'));
        w.ui.lbFiles->clear();
        w.ui.lbFiles->addItems({tooLong});
        // Drops the box of the first run, so that the count of 1 below is that of the second
        // alone.
        w.errors.shown.clear();
        QVERIFY(w.RunToEnd());
        QCOMPARE(w.errors.shown.size(), 1);
        QCOMPARE(w.errors.shown[0].text, QStringLiteral("Line too long."));
        // Skips the four lines of the first run. The message itself has no file name, but the log
        // line still tells which file it was.
        QCOMPARE(LogLines(w.form).mid(4), QStringList({"x->", tooLong + " - Line too long"}));
    }

    // What a command that runs out of memory or threads shows: the reason, as for any failure.
    void aCommandThatRunsOutShowsWhy_data() {
        QTest::addColumn<std::function<void()>>("command");
        QTest::addColumn<QString>("shown");
        // The lambda is wrapped explicitly because QtTest checks the type of the value against
        // that of the column, and a bare lambda has a type of its own.
        QTest::newRow("memory") << std::function<void()>([] { throw std::bad_alloc(); })
                                << "Out of memory.";
        // std::thread reports with this error that the system can start no more threads. The
        // expected text is the C library's wording for it.
        QTest::newRow("threads") << std::function<void()>([] {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }) << "Resource temporarily unavailable.";
    }

    void aCommandThatRunsOutShowsWhy() {
        QFETCH(std::function<void()>, command);
        QFETCH(QString, shown);
        br::test::RecordingErrorBox errors;
        // The handler is tested alone, with no parent window, as these failures cannot be brought
        // about reliably through a real run.
        const br::DefaultHandler handler(errors, nullptr, QStringLiteral("title"));
        // Run has to catch the exception itself: one that escaped would fail the test before the
        // box is looked at.
        handler.Run(command);
        QCOMPARE(errors.shown.size(), 1);
        QCOMPARE(errors.shown[0].text, shown);
        QCOMPARE(errors.shown[0].caption, QStringLiteral("title"));
    }

    void enterPressesAdd_data() {
        QTest::addColumn<QString>("focus");
        // None of the three widgets is a push button, so Return has to pass from them to the
        // default button, which is Add.
        QTest::newRow("list") << "lbFiles";
        QTest::newRow("edit box") << "edtReplace";
        QTest::newRow("check box") << "cbBackup";
    }

    void enterPressesAdd() {
        QFETCH(QString, focus);
        WindowUnderTest w;
        ShowActive(w.form);
        QSignalSpy addClicked(w.ui.btnAdd, &QPushButton::clicked);
        auto* widget = w.form.findChild<QWidget*>(focus);
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_Return);
        // Waits with a timeout, as the click need not have happened when keyClick returns.
        QTRY_COMPARE(addClicked.size(), 1);
    }

    void escapeAndExitClose_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // Key and modifiers are kept as int and turned back into their Qt types where the key is
        // sent.
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Alt+X") << int(Qt::Key_X) << int(Qt::AltModifier);
    }

    void escapeAndExitClose() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        WindowUnderTest w;
        ShowActive(w.form);
        // The focus is put in an edit box to show that it does not keep these keys for itself.
        w.ui.edtFind->setFocus();
        QTest::keyClick(w.ui.edtFind, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(!w.form.isVisible());
    }

    void altLettersMoveTheFocus_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("focus");
        // The letters are those marked in the labels' captions, and the focus goes to the label's
        // buddy: "Text to &find" leads to edtFind.
        QTest::newRow("Alt+F") << int(Qt::Key_F) << "edtFind";
        QTest::newRow("Alt+P") << int(Qt::Key_P) << "edtReplace";
        QTest::newRow("Alt+L") << int(Qt::Key_L) << "lbFiles";
    }

    void altLettersMoveTheFocus() {
        QFETCH(int, key);
        QFETCH(QString, focus);
        WindowUnderTest w;
        ShowActive(w.form);
        // The key goes to the form and not to the target, so the focus can only move through the
        // shortcut.
        QTest::keyClick(&w.form, Qt::Key(key), Qt::AltModifier);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), focus);
    }

    void altLettersPressTheButtons() {
        WindowUnderTest w;
        ShowActive(w.form);
        // RunToEnd is given its own way to start the run, so this shows that Alt+S alone starts
        // it. The list is empty, hence the bare header in the log.
        QVERIFY(w.RunToEnd([&w] { QTest::keyClick(&w.form, Qt::Key_S, Qt::AltModifier); }));
        QCOMPARE(LogLines(w.form), QStringList({"Log", "->"}));
        QSignalSpy addClicked(w.ui.btnAdd, &QPushButton::clicked);
        QTest::keyClick(&w.form, Qt::Key_A, Qt::AltModifier);
        QTRY_COMPARE(addClicked.size(), 1);
        QTest::keyClick(&w.form, Qt::Key_W, Qt::AltModifier);
        // Both boxes are checked at the start, so one press of their letter must uncheck them.
        QTRY_VERIFY(!w.ui.cbWhole->isChecked());
        QTest::keyClick(&w.form, Qt::Key_B, Qt::AltModifier);
        QTRY_VERIFY(!w.ui.cbBackup->isChecked());
        w.ui.lbFiles->addItems({"/a", "/b"});
        // Remove works on the selection, so one entry must be selected first. Neither file exists,
        // which does not matter for the list.
        w.ui.lbFiles->item(0)->setSelected(true);
        QTest::keyClick(&w.form, Qt::Key_R, Qt::AltModifier);
        QTRY_COMPARE(w.ui.lbFiles->count(), 1);
        QCOMPARE(w.ui.lbFiles->item(0)->text(), QStringLiteral("/b"));
    }

    void programTitle_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        // The title is the last part of the path up to its first dot, with all but the first
        // character in lower case. The first one stays as it is: this row keeps its small "b".
        QTest::newRow("plain") << "/usr/bin/batchreplace"
                               << "batchreplace";
        // "BatchReplace.Bin" is cut to "BatchReplace", and then the "R" is lowered.
        QTest::newRow("capitals") << "/opt/BatchReplace.Bin"
                                  << "Batchreplace";
        // The dot in the folder's name does not count, and the name is cut at its first dot, not
        // its last: "tool.x.y" gives "tool".
        QTest::newRow("first dot") << "/a.b/tool.x.y"
                                   << "tool";
        // Backslashes separate the parts of a path too.
        QTest::newRow("old notation") << "C:\\TOOLS\\TALVENOR.EXE"
                                      << "Talvenor";
        // Titles are cut to 63 characters: of the 70 letters the first stays a capital and 62
        // small ones follow.
        QTest::newRow("long") << "/x/" + QString(70, u'A') << "A" + QString(62, u'a');
    }

    void programTitle() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(br::ProgramTitle(path), title);
    }

    void textsInWindows1252() {
        const QString text = QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC");  // café €
        // The euro sign tells Windows-1252 from ISO-8859-1, which has no such character: it is the
        // byte 0x80 here. The UTF-8 checks below take the same text through unchanged.
        QCOMPARE(QByteArray::fromStdString(br::EncodeText(text, br::Charset::Windows1252)),
                 QByteArray("caf\xE9 \x80"));
        QCOMPARE(br::DecodeText("caf\xE9 \x80", br::Charset::Windows1252), text);
        QCOMPARE(br::EncodeText(text, br::Charset::Utf8), text.toStdString());
        QCOMPARE(br::DecodeText(text.toStdString(), br::Charset::Utf8), text);
    }

    void textsThatCannotBeEncoded_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("charset");
        QTest::newRow("alpha") << QString::fromUtf8("\xCE\xB1") << "windows-1252";
        QTest::newRow("snowman") << QString::fromUtf8("a \xE2\x98\x83") << "windows-1252";
        // Half of a surrogate pair is no character, so even UTF-8, which can hold every character,
        // has no bytes for it.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << "utf-8";
        QTest::newRow("euro in koi8-r") << QString::fromUtf8("\xE2\x82\xAC") << "koi8-r";
        // The letters "caf" would fit, but the Cyrillic set has no "é". One character that is
        // lacking must fail the whole text.
        QTest::newRow("latin in cp1251") << QString::fromUtf8("caf\xC3\xA9") << "cp1251";
    }

    void textsThatCannotBeEncoded() {
        QFETCH(QString, text);
        QFETCH(QString, charset);
        const std::optional<br::Charset> set = br::Charset::Named(charset.toStdString());
        QVERIFY(set.has_value());
        // It has to throw: a substitute character in the result would go unnoticed into the search
        // or into the files.
        QVERIFY_THROWS_EXCEPTION(br::Failure, br::EncodeText(text, *set));
    }

    // In an 8-bit locale a text with a character that Windows-1252 lacks stops Start before any
    // file is read: a "?" in its place would replace every "?" of every file.
    void startStopsAtATextTheLocaleCannotEncode() {
        const std::string eightBit = br::test::EightBitLocale();
        if (eightBit.empty()) {
            QSKIP("no 8-bit locale can be built here (localedef, package locales)");
        }
        const br::test::ScopedLocale locale(eightBit);
        QVERIFY(locale.ok());
        QTemporaryDir folder;
        const QString file = folder.filePath("a.pas");
        // Has two question marks, which must survive, and "É" as the single byte 0xC9, in capitals
        // unlike the text searched for later.
        br::test::WriteBytes(file, "Why? CAF\xC9?\n");
        WindowUnderTest w;
        w.ui.lbFiles->addItem(file);
        w.ui.cbBackup->setChecked(false);
        const QString alpha = QString::fromUtf8("\xCE\xB1");
        const QString cafe = QString::fromUtf8("caf\xC3\xA9");
        const QString snowman = QString::fromUtf8("\xE2\x98\x83");

        // The first case has the bad character in the find text, the second in the replacement,
        // where the find text is fine. The third value is the text that the message must name.
        for (const auto& [find, replace, shown] :
             {std::tuple{alpha, QString("x"), alpha}, std::tuple{cafe, snowman, snowman}}) {
            w.ui.edtFind->setText(find);
            w.ui.edtReplace->setText(replace);
            // A plain click and not RunToEnd, since no run starts whose end could be waited for.
            w.ui.btnStart->click();
            QCOMPARE(w.errors.shown.size(), 1);
            // takeFirst also empties the list, so the size is 1 again in the next round.
            QCOMPARE(w.errors.shown.takeFirst().text, "Cannot encode text " + shown + ".");
            // Not even the header is logged, so the texts are encoded before the run writes
            // anything.
            QCOMPARE(LogLines(w.form), QStringList({"Log"}));
            QCOMPARE(br::test::ReadBytes(file), QByteArray("Why? CAF\xC9?\n"));
        }

        // What Windows-1252 holds is found in its bytes, and the log shows it as typed.
        w.ui.edtReplace->setText(QString::fromUtf8("\xC3\xA0"));  // à
        // The find text is still "café" from the loop's second round.
        QVERIFY(w.RunToEnd());
        QVERIFY(w.errors.shown.isEmpty());
        QCOMPARE(LogLines(w.form), QStringList({"Log", cafe + QString::fromUtf8("->\xC3\xA0"),
                                                file + " - 1 replacement(s)"}));
        // "CAFÉ" is found for "café", so case is ignored for 0xC9 and 0xE9 as well. It becomes the
        // one byte 0xE0, and both question marks are still there.
        QCOMPARE(br::test::ReadBytes(file), QByteArray("Why? \xE0?\r\n"));
    }

  private:
    // Keeps the settings folder until the next init() replaces it, so it outlives the windows of
    // the test.
    std::unique_ptr<QTemporaryDir> config_;
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the class with Q_OBJECT is defined in a source file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
