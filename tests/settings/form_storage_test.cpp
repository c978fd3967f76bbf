// The remembered settings through the real window: saved at closing, restored at the next start.
#include <QDir>
#include <QLineEdit>
#include <QtTest>
#include <memory>

#include "tests/support/window_fakes.h"

using br::test::WindowUnderTest;

namespace {

// The outer rectangle at left, top: the platform draws a frame around the 424 x 261 client area.
QByteArray NormPos(const QWidget& form, int left, int top) {
    // The outer size counts the platform's frame, so the form should already be shown when this is
    // called. Right and bottom are left plus width and top plus height: without any frame, 328,139
    // would give 752,400.
    const QSize frame = form.frameGeometry().size();
    // The markers are filled one after another; a number holds no percent sign, so a value put in
    // earlier is never taken for a later marker.
    return QByteArray("NormPos=%1,%2,%3,%4")
        .replace("%1", QByteArray::number(left))
        .replace("%2", QByteArray::number(top))
        .replace("%3", QByteArray::number(left + frame.width()))
        .replace("%4", QByteArray::number(top + frame.height()));
}

// The whole file as the first save must write it, compared byte for byte, so the order of the keys
// counts too. 328,139 is the position the form has when nothing is stored; find is the text as
// stored, already trimmed.
QByteArray FirstStart(const QWidget& form, const QByteArray& find) {
    return "[TForm1]\n"
           "Flags=0\n"
           "ShowCmd=1\n"
           "MinMaxPos=-1,-1,-1,-1\n" +
           NormPos(form, 328, 139) +
           "\n"
           "edtFind_Text=" +
           find +
           "\n"
           "edtReplace_Text=\n"
           "OpenDialog_InitialDir=\n";
}

}  // namespace

// Each test lays out or inspects the settings file itself and drives a real form through show,
// close and destruction. Restoring shows its effect after show(); saving happens at close, or at
// destruction if no save has succeeded by then.
class FormStorageTest : public QObject {
    Q_OBJECT

  private slots:
    // QtTest runs this before each test function and again for each data row, so no row sees the
    // settings of the one before.
    void init() {
        // Assigning a new folder destroys the previous QTemporaryDir, which removes its contents
        // from disk.
        config_ = std::make_unique<QTemporaryDir>();
        // A folder that does not exist yet: the first save makes it.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_->filePath("config")));
    }

    void firstStartWritesTheSevenKeysAtClosingOnly() {
        {
            WindowUnderTest w;
            w.form.show();
            // Showing the window restores but must not write: the file appears only with the first
            // save.
            QVERIFY(!QFile::exists(SettingsFile()));
            QCOMPARE(w.ui.edtFind->text(), QString());
            QCOMPARE(w.ui.OpenDialog.InitialDir(), QString());
            // Blanks and tabs at both ends are dropped on saving: this text is stored as "unit",
            // and the three blanks below as an empty value.
            w.ui.edtFind->setText(" \t unit  ");
            w.ui.edtReplace->setText("   ");
            w.form.close();
            // The frame size is still read after closing, and the expected NormPos is built from
            // it; this makes sure it is not an empty size.
            QVERIFY(w.form.frameGeometry().width() >= 424);
            QCOMPARE(br::test::ReadBytes(SettingsFile()), FirstStart(w.form, "unit"));
            // The save at closing completed: none at destroy, so a change made now stays.
            br::test::WriteBytes(SettingsFile(), "changed");
        }
        // The form was destroyed at the end of the block above, so a second save would have
        // replaced the marker text by now.
        QCOMPARE(br::test::ReadBytes(SettingsFile()), QByteArray("changed"));
    }

    void aWindowDestroyedWithoutClosingSavesThen() {
        QByteArray expected;
        {
            WindowUnderTest w;
            w.form.show();
            // Taken while the window is alive, because the frame can no longer be measured once
            // the block has ended. The save under test happens at that end.
            expected = FirstStart(w.form, "");
        }
        QCOMPARE(br::test::ReadBytes(SettingsFile()), expected);
    }

    void theNextStartRestoresWhatWasLeft() {
        {
            // The block ends the first run completely, destruction included, before a second
            // window reads the same file.
            WindowUnderTest w;
            w.form.show();
            // move() places the outer frame, and pos() further down reads the same corner, so the
            // two agree whatever frame the platform draws.
            w.form.move(40, 30);
            w.ui.edtFind->setText("find me");
            w.ui.edtReplace->setText("with this");
            w.ui.OpenDialog.SetInitialDir("/src");
            w.form.close();
        }
        WindowUnderTest w;
        w.form.show();
        QCOMPARE(w.form.pos(), QPoint(40, 30));
        QCOMPARE(w.ui.edtFind->text(), QStringLiteral("find me"));
        QCOMPARE(w.ui.edtReplace->text(), QStringLiteral("with this"));
        QCOMPARE(w.ui.OpenDialog.InitialDir(), QStringLiteral("/src"));
    }

    void restoreFindsNamesInOtherCapitalsAndTrims() {
        // Control characters at the ends go the same way as blanks: \x01 and \x1f are cut off
        // while the blank between x and y stays. Section and key names are all in other capitals
        // than the program writes.
        br::test::WriteBytes(SettingsFile(),
                             "[tform1]\nnormpos=100,50,0,0\nEDTFIND_TEXT= \x01x y\x1f \n"
                             "edtreplace_text=\nopendialog_initialdir=/home\n");
        WindowUnderTest w;
        // Set before show() to prove that a stored empty value replaces the text in the field; it
        // is not treated as missing.
        w.ui.edtReplace->setText("before");
        w.form.show();
        QCOMPARE(w.form.pos(), QPoint(100, 50));
        // The stored right and bottom are 0,0 here and would make a senseless size. Only left and
        // top are taken; the form keeps its own size.
        QCOMPARE(w.form.size(), QSize(424, 261));
        QCOMPARE(w.ui.edtFind->text(), QStringLiteral("x y"));
        QCOMPARE(w.ui.edtReplace->text(), QString());
        QCOMPARE(w.ui.OpenDialog.InitialDir(), QStringLiteral("/home"));
    }

    void positionFallbacks_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QPoint>("position");
        // Each number falls back by itself to the design position, so a row may mix a stored left
        // with the design's top.
        const QPoint design(328, 139);
        QTest::newRow("four numbers, other size")
            << QByteArray("NormPos=10,20,30,40") << QPoint(10, 20);
        QTest::newRow("two numbers") << QByteArray("NormPos=10,20") << QPoint(10, 20);
        // A run of blanks and commas counts as one separator, so the two commas do not make an
        // empty second number.
        QTest::newRow("blanks and runs") << QByteArray("NormPos= 10 ,, 20") << QPoint(10, 20);
        // Five pixels beyond the left edge still leave most of the window visible, so the position
        // is kept as stored.
        QTest::newRow("negative") << QByteArray("NormPos=-5,7,0,0") << QPoint(-5, 7);
        // The x keeps its place as the second number and only that one falls back: left is 10, top
        // the design's 139.
        QTest::newRow("one does not convert")
            << QByteArray("NormPos=10,x,30,40") << QPoint(10, 139);
        QTest::newRow("none converts") << QByteArray("NormPos=abc") << design;
        QTest::newRow("empty") << QByteArray("NormPos=") << design;
        QTest::newRow("missing") << QByteArray("Flags=0") << design;
        QTest::newRow("minimized and maximized positions only")
            << QByteArray("MinMaxPos=1,2,3,4") << design;
    }

    void positionFallbacks() {
        QFETCH(QByteArray, lines);
        QFETCH(QPoint, position);
        // The file must be there before the window is made and shown, as it is read on the way to
        // the first show.
        br::test::WriteBytes(SettingsFile(), "[TForm1]\n" + lines + "\n");
        WindowUnderTest w;
        w.form.show();
        QCOMPARE(w.form.pos(), position);
        QCOMPARE(w.form.size(), QSize(424, 261));
    }

    // A stored position that shows nothing of the window, even one at the ends of the numbers'
    // range, brings it onto the screen; the numbers' sums must not overflow on the way.
    void positionOffTheScreenComesOntoIt_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QPoint>("corner");  // -1: the screen's left or top, 1: its right or bottom
        QTest::newRow("largest") << QByteArray("NormPos=2147483647,2147483647,0,0") << QPoint(1, 1);
        QTest::newRow("smallest") << QByteArray("NormPos=-2147483648,-2147483648,0,0")
                                  << QPoint(-1, -1);
        QTest::newRow("left and above") << QByteArray("NormPos=-100000,-100000") << QPoint(-1, -1);
    }

    void positionOffTheScreenComesOntoIt() {
        QFETCH(QByteArray, lines);
        QFETCH(QPoint, corner);
        br::test::WriteBytes(SettingsFile(), "[TForm1]\n" + lines + "\n");
        WindowUnderTest w;
        w.form.show();
        // The available area leaves out panels and docks, so the expected corner lies beside them
        // and not underneath.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = w.form.frameGeometry();
        QCOMPARE(w.form.size(), QSize(424, 261));
        // Before the window is first shown the platform has put no frame around it yet, so the
        // placement goes by the window's own size: at the right and the bottom edge the frame
        // may stand out by its width.
        QCOMPARE(frame.left(), corner.x() < 0 ? screen.left() : screen.right() + 1 - 424);
        QCOMPARE(frame.top(), corner.y() < 0 ? screen.top() : screen.bottom() + 1 - 261);
    }

    void showState_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("state");
        const int normal = Qt::WindowNoState;
        const int minimized = Qt::WindowMinimized;
        const int maximized = Qt::WindowMaximized;
        // All of these open the window normally: known commands other than 2, 3 and 6, numbers out
        // of range, text and an empty value.
        for (const char* command : {"1", "5", "9", "0", "4", "7", "8", "10", "x", ""}) {
            QTest::addRow("ShowCmd=%s", command) << "ShowCmd=" + QByteArray(command) << normal;
        }
        QTest::newRow("missing") << QByteArray("Flags=0") << normal;
        QTest::newRow("ShowCmd=2") << QByteArray("ShowCmd=2") << minimized;
        QTest::newRow("ShowCmd=6") << QByteArray("ShowCmd=6") << minimized;
        QTest::newRow("ShowCmd=3") << QByteArray("ShowCmd=3") << maximized;
        // Flags=2 adds the maximized bit to a minimized window, so that restoring it leads back to
        // maximized and not to the normal size.
        QTest::newRow("minimized, back to maximized")
            << QByteArray("Flags=2\nShowCmd=2") << (minimized | maximized);
    }

    void showState() {
        QFETCH(QByteArray, lines);
        QFETCH(int, state);
        br::test::WriteBytes(SettingsFile(), "[TForm1]\n" + lines + "\n");
        WindowUnderTest w;
        w.form.show();
        // Only these two bits are compared, since a shown window may carry others such as the
        // active state.
        QCOMPARE(int(w.form.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)), state);
    }

    void closingMinimizedOrMaximizedKeepsTheState_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<QByteArray>("showCmd");
        QTest::newRow("minimized")
            << int(Qt::WindowMinimized) << QByteArray("Flags=0") << QByteArray("ShowCmd=2");
        QTest::newRow("maximized")
            << int(Qt::WindowMaximized) << QByteArray("Flags=0") << QByteArray("ShowCmd=3");
        // ShowCmd can name only one state. The maximized one behind the minimized one is kept in
        // Flags, the counterpart of the last row of showState.
        QTest::newRow("minimized from maximized")
            << int(Qt::WindowMinimized | Qt::WindowMaximized) << QByteArray("Flags=2")
            << QByteArray("ShowCmd=2");
    }

    void closingMinimizedOrMaximizedKeepsTheState() {
        QFETCH(int, state);
        QFETCH(QByteArray, flags);
        QFETCH(QByteArray, showCmd);
        WindowUnderTest w;
        w.form.show();
        // Moved while still normal: this is the rectangle that the save must find again after the
        // state has changed.
        w.form.move(20, 10);
        w.form.setWindowState(Qt::WindowStates(state));
        w.form.close();
        // The lines are taken by index: 0 is the section, 1 Flags, 2 ShowCmd, 3 MinMaxPos, 4
        // NormPos. value() gives an empty array beyond the end, so a file that is too short fails
        // the comparison instead of stopping the program.
        const QList<QByteArray> lines = br::test::ReadBytes(SettingsFile()).split('\n');
        QCOMPARE(lines.value(1), flags);
        QCOMPARE(lines.value(2), showCmd);
        // The normal rectangle, whatever the state.
        QCOMPARE(lines.value(4), NormPos(w.form, 20, 10));
    }

    void anUnwritableFileIsReportedTwiceAndTheProgramEnds() {
        // A folder in the file's place cannot be replaced, not even by root.
        QVERIFY(QDir().mkpath(SettingsFile()));
        auto w = std::make_unique<WindowUnderTest>();
        w->form.show();
        w->form.close();
        // A failed save must not keep the window open, or the user could not leave the program.
        QVERIFY(!w->form.isVisible());
        // One report so far, from the close. The failed save does not count as done, so
        // destruction tries again, which the second half checks.
        QCOMPARE(w->errors.shown.size(), 1);
        QCOMPARE(w->errors.shown[0].caption, QStringLiteral("form_storage_tests"));
        QCOMPARE(w->errors.shown[0].text,
                 QStringLiteral("Unable to write to form_storage_tests.INI."));

        // The box recorder outlives the window, as the real one does in the program.
        br::test::RecordingErrorBox errors;
        // The form is given these helpers from outside, so they are declared before its block and
        // are still there while its destructor runs.
        br::test::ScriptedFileDialog dialog;
        br::test::ScriptedPathDialogs paths;
        {
            br::TForm1 form({errors, dialog, paths, paths});
            form.show();
            form.close();
        }
        // One report from close() and one from the destructor, with the same text.
        QCOMPARE(errors.shown.size(), 2);
        QCOMPARE(errors.shown[1].text, errors.shown[0].text);
    }

    // The section is the one the window names, not one made from a C++ class name: a window of
    // another class keeps its settings in [TForm1] all the same.
    void theSectionIsTheOneNamed() {
        QWidget window;
        const QString file = config_->filePath("other.ini");
        QString text = "unit";
        {
            // One stored field: its key, a function that reads the value and one that sets it.
            // Both hold a reference to text, which therefore stands outside the block. The last
            // argument runs the work it is given at once.
            br::FormStorage storage(window, br::IniFile(file.toStdString()), "TForm1",
                                    {{"edtFind_Text", [&text] { return text; },
                                      [&text](const QString& value) { text = value; }}},
                                    [](const std::function<void()>& work) { work(); });
            storage.SaveSettings();
        }
        const QByteArray saved = br::test::ReadBytes(file);
        QVERIFY2(saved.startsWith("[TForm1]\n"), saved.constData());
        // The line breaks on both sides make sure that this is a whole line and not the tail of
        // another key or the start of a longer value.
        QVERIFY(saved.contains("\nedtFind_Text=unit\n"));
        QVERIFY(!saved.contains("[QWidget]"));
    }

  private:
    // Lies below the folder that init() names in XDG_CONFIG_HOME, so the tests and the form meet
    // at the same file.
    QString SettingsFile() const { return config_->filePath("config/form_storage_tests.INI"); }

    // Held by pointer so that init() can put a fresh folder in place of the old one.
    std::unique_ptr<QTemporaryDir> config_;
};

// The tests create widgets, so this main sets up a full QApplication.
QTEST_MAIN(FormStorageTest)
#include "form_storage_test.moc"
