// What "Preview changes" keeps of a file it is shown, without widgets: the changed lines and
// their context, the checks, the choice a later run makes from them, and each line's text as
// the dialog draws it.
#include <QtTest>
#include <string>
#include <vector>

#include "window/diff_view.h"
#include "window/preview_model.h"

namespace {

// A file as a run's chooser is shown it, with every occurrence of find (case as given).
struct ShownFile {
    // Shared by the ShownFiles of this document, so a test that needs to tell files apart sets
    // PreviewFile::name itself afterwards.
    std::string name = "/src/a.pas";
    std::string text;
    // In the order of their place in the text, as the search finds them. The tests rely on that
    // order when they compare the flags of a Choice.
    std::vector<br::ShownOccurrence> occurrences;

    // Takes the bytes as they are, CR and tabs included. find must not be empty: the search steps
    // on by its length and would stay at one place.
    ShownFile(std::string bytes, const std::string& find, const std::string& replace)
        : text(std::move(bytes)) {
        // Searching on from the end of a match keeps occurrences from overlapping.
        for (std::size_t at = text.find(find); at != std::string::npos;
             at = text.find(find, at + find.size())) {
            const auto line = static_cast<std::size_t>(
                std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
            occurrences.push_back({at, at + find.size(), line + 1, 0, replace});
        }
    }

    // The 3 is the file's index, which the context test expects to find again in the PreviewFile.
    br::FileToChoose Shown() const { return {3, name, text, occurrences, false}; }
};

// The lines kept, "N text" for context and "N* text" for a changed line.
QStringList Lines(const br::PreviewFile& file) {
    QStringList lines;
    for (const br::PreviewLine& line : file.lines) {
        // The text goes in last, so a "%1" within it would not be taken for a place to fill. An
        // empty line gives its number and a trailing space, as in "1 ".
        lines << QStringLiteral("%1%2 %3")
                     .arg(line.number)
                     .arg(line.Changed() ? "*" : "")
                     .arg(QString::fromStdString(line.text));
    }
    return lines;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot it is named after, which then runs once per row and fetches the columns by name, so names
// and types must agree in both.
class PreviewModelTest : public QObject {
    Q_OBJECT

  private slots:
    void aFileKeepsItsChangedLinesWithTheirContext_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("middle") << QByteArray("a\nb\nc\nunit\nd\ne\nf\n")
                                << QStringList{"2 b", "3 c", "4* unit", "5 d", "6 e"};
        QTest::newRow("first line")
            << QByteArray("unit\nb\nc\nd\n") << QStringList{"1* unit", "2 b", "3 c"};
        QTest::newRow("last line without LF")
            << QByteArray("a\nb\nc\nunit") << QStringList{"2 b", "3 c", "4* unit"};
        // An LF that ends the text starts no line of its own.
        QTest::newRow("one line") << QByteArray("unit\n") << QStringList{"1* unit"};
        QTest::newRow("empty lines around")
            << QByteArray("\n\nunit\n\n\n") << QStringList{"1 ", "2 ", "3* unit", "4 ", "5 "};
        QTest::newRow("changes close together")
            << QByteArray("a\nunit\nb\nunit\nc\nd\ne\nf\n")
            << QStringList{"1 a", "2* unit", "3 b", "4* unit", "5 c", "6 d"};
        QTest::newRow("changes side by side")
            << QByteArray("a\nb\nunit\nunit\nc\nd\ne\n")
            << QStringList{"1 a", "2 b", "3* unit", "4* unit", "5 c", "6 d"};
        QTest::newRow("changes apart")
            << QByteArray("unit\n2\n3\n4\n5\n6\n7\n8\nunit\n10\n")
            << QStringList{"1* unit", "2 2", "3 3", "7 7", "8 8", "9* unit", "10 10"};
        // The CR of a CR LF stays with its line, as the run writes it back.
        QTest::newRow("CR LF") << QByteArray("a\r\nunit\r\nb\r\n")
                               << QStringList{"1 a\r", "2* unit\r", "3 b\r"};
    }

    void aFileKeepsItsChangedLinesWithTheirContext() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, lines);
        const ShownFile shown(text.toStdString(), "unit", "module");
        const br::PreviewFile file = br::PreviewOf(shown.Shown(), br::Charset::Utf8);
        QCOMPARE(Lines(file), lines);
        QCOMPARE(file.index, std::size_t{3});
        QCOMPARE(file.name, shown.name);
        QCOMPARE(file.occurrences, shown.occurrences.size());
        QCOMPARE(br::ChosenCount(file), shown.occurrences.size());
        QVERIFY(file.checked);
        for (const br::PreviewLine& line : file.lines) {
            // Context lines are checked as well, though they hold nothing to replace.
            QVERIFY(line.checked);
            if (line.Changed()) {
                // In these rows "unit" begins its line, so the new line begins with the six
                // letters of "module". Comparing six also leaves out the CR of the CR LF row.
                QCOMPARE(br::RewrittenLine(line).substr(0, 6), std::string("module"));
            }
        }
    }

    void occurrencesAreKeptByTheirPlaceInTheirLine() {
        const ShownFile shown("x\r\nuses unit, unit2;\r\n", "unit", "mod");
        // With a context of 0 the list holds the changed line alone, so the "x" line is dropped.
        const br::PreviewFile file = br::PreviewOf(shown.Shown(), br::Charset::Utf8, 0);
        QCOMPARE(file.lines.size(), std::size_t{1});
        const br::PreviewLine& line = file.lines[0];
        QCOMPARE(line.number, std::size_t{2});
        // Offsets count from the start of the line, not of the file: the line starts at byte 3, so
        // the matches at 8 and 14 become 5 and 11. The end is one past the last byte.
        QCOMPARE(line.occurrences,
                 (std::vector<br::PreviewOccurrence>{{5, 9, "mod"}, {11, 15, "mod"}}));
        // Both offsets belong to the old line, so the second replacement must still land right
        // after the first has made the line a byte shorter. The CR is part of the line, the LF is
        // not.
        QCOMPARE(br::RewrittenLine(line), std::string("uses mod, mod2;\r"));
    }

    void aRunGetsTheCheckedLinesOfAFileThatDidNotChange() {
        const ShownFile shown("unit a; unit b;\nunit c;\nend\nunit d;\n", "unit", "module");
        br::PreviewFile file = br::PreviewOf(shown.Shown(), br::Charset::Utf8);
        // Everything, as shown.
        br::Choice choice = br::ChoiceFor(file, shown.Shown());
        QVERIFY(!choice.leaveOut);
        QVERIFY(!choice.stopAfter);
        // One flag per occurrence, not per line: the first line has two of the four.
        QCOMPARE(choice.chosen, std::vector<bool>(4, true));

        // A line's check takes all of its occurrences.
        file.lines[0].checked = false;  // "unit a; unit b;"
        // Index 3 is "unit d;" because "end" is kept as context at index 2.
        file.lines[3].checked = false;  // "unit d;"
        QCOMPARE(br::ChosenCount(file), std::size_t{1});
        choice = br::ChoiceFor(file, shown.Shown());
        QVERIFY(!choice.leaveOut);
        QCOMPARE(choice.chosen, (std::vector<bool>{false, false, true, false}));
    }

    void aFileThatChangedSinceThePreviewIsLeftOut_data() {
        QTest::addColumn<QByteArray>("now");
        // Same length and same offsets as before, so comparing the places of the occurrences would
        // not notice this change; the text has to be compared too.
        QTest::newRow("one byte") << QByteArray("unit a;\nunit b;\n");
        QTest::newRow("an occurrence more") << QByteArray("unit a;\nunit unit;\n");
        QTest::newRow("an occurrence less") << QByteArray("unit a;\nmodule b;\n");
        QTest::newRow("line end") << QByteArray("unit a;\r\nunit c;\n");
        QTest::newRow("empty") << QByteArray();
    }

    void aFileThatChangedSinceThePreviewIsLeftOut() {
        QFETCH(QByteArray, now);
        const ShownFile before("unit a;\nunit c;\n", "unit", "module");
        const br::PreviewFile file = br::PreviewOf(before.Shown(), br::Charset::Utf8);
        const ShownFile after(now.toStdString(), "unit", "module");
        const br::Choice choice = br::ChoiceFor(file, after.Shown());
        QVERIFY(choice.leaveOut);
        // A file left out has no flags at all, so leaveOut must be looked at before chosen is
        // indexed.
        QVERIFY(choice.chosen.empty());
    }

    void replaceTakesTheCheckedFilesWithACheckedLine() {
        std::vector<br::PreviewFile> files;
        for (const char* text : {"unit a;\n", "unit b;\n", "unit c;\n", "unit d;\nunit e;\n"}) {
            // The ShownFile is a temporary that ends with this statement, so the PreviewFile must
            // hold its own copy of what it keeps.
            files.push_back(
                br::PreviewOf(ShownFile(text, "unit", "module").Shown(), br::Charset::Utf8));
            files.back().name = text;
        }
        files[1].checked = false;
        files[2].lines[0].checked = false;  // checked, but nothing of it chosen
        // One of two changed lines is still checked, so this file stays in.
        files[3].lines[0].checked = false;
        const std::vector<br::PreviewFile> chosen = br::FilesToReplace(files);
        QCOMPARE(chosen.size(), std::size_t{2});
        QCOMPARE(chosen[0], files[0]);
        // The file is passed on whole, with its unchecked line and that line's check, from which
        // ChoiceFor later makes the flags.
        QCOMPARE(chosen[1], files[3]);
    }

    // What the dialog draws of a line, in its character set: the marks cover the characters of
    // each occurrence and of each replacement.
    void aLineIsShownWithItsReplacementsMarked_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("find");
        QTest::addColumn<QByteArray>("replace");
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QString>("oldText");
        // Begin and end of each mark in turn, the end one past the last character, counted in the
        // drawn text and not in bytes.
        QTest::addColumn<QList<int>>("oldMarks");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QList<int>>("newMarks");
        // The second mark moves from 11 to 10 in the new text, as "mod" is one shorter than "unit"
        // before it.
        QTest::newRow("plain") << QByteArray("uses unit, unit2;") << QByteArray("unit")
                               << QByteArray("mod") << "utf-8"
                               << "uses unit, unit2;" << QList<int>{5, 9, 11, 15}
                               << "uses mod, mod2;" << QList<int>{5, 8, 10, 13};
        // The match is at bytes 6 to 11, but each é is two bytes and one character, so it is drawn
        // at 5 to 8.
        QTest::newRow("utf-8 before and in it")
            << QByteArray("caf\xc3\xa9 \xc3\xa9t\xc3\xa9 x") << QByteArray("\xc3\xa9t\xc3\xa9")
            << QByteArray("summer") << "utf-8" << QString::fromUtf8("café été x")
            << QList<int>{5, 8} << QString::fromUtf8("café summer x") << QList<int>{5, 11};
        QTest::newRow("8-bit set")
            << QByteArray("\xe4\xee\xec unit") << QByteArray("unit") << QByteArray("\xe4\xee\xec")
            << "windows-1251" << QString::fromUtf8("дом unit") << QList<int>{4, 8}
            << QString::fromUtf8("дом дом") << QList<int>{4, 7};
        // Tabs to the next multiple of 8, so that columns line up in the monospace font.
        QTest::newRow("tabs") << QByteArray("\tunit\tx") << QByteArray("unit") << QByteArray("ab")
                              << "utf-8"
                              << "        unit    x" << QList<int>{8, 12} << "        ab      x"
                              << QList<int>{8, 10};
        // The CR is kept in the line but not drawn, in the old text or the new.
        QTest::newRow("CR LF") << QByteArray("unit\r") << QByteArray("unit") << QByteArray("module")
                               << "utf-8"
                               << "unit" << QList<int>{0, 4} << "module" << QList<int>{0, 6};
        // A change far along a long line is shown from a little before it, in both rows.
        const QByteArray lead = QByteArray(100, 'x') + ' ';
        // The 32 characters kept before the change. With the ellipsis in front of them, the first
        // mark starts at 33.
        const QString kept = QString(31, u'x') + u' ';
        QTest::newRow("far along a long line")
            << lead + "unit b unit" << QByteArray("unit") << QByteArray("") << "utf-8"
            << QString(u'\u2026') + kept + "unit b unit" << QList<int>{33, 37, 40, 44}
            << QString(u'\u2026') + kept + " b " << QList<int>{};
        // The tab would widen the lead by eight columns, yet the same 32 characters are kept and
        // the marks start at 33 again.
        QTest::newRow("a tab in the part left out")
            << "\t" + lead + "unit" << QByteArray("unit") << QByteArray("module") << "utf-8"
            << QString(u'\u2026') + kept + "unit" << QList<int>{33, 37}
            << QString(u'\u2026') + kept + "module" << QList<int>{33, 39};
        // Nothing put in is nothing to mark.
        QTest::newRow("removed") << QByteArray("a unit b") << QByteArray("unit ") << QByteArray("")
                                 << "utf-8"
                                 << "a unit b" << QList<int>{2, 7} << "a b" << QList<int>{};
    }

    void aLineIsShownWithItsReplacementsMarked() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, find);
        QFETCH(QByteArray, replace);
        QFETCH(QString, charset);
        QFETCH(QString, oldText);
        QFETCH(QList<int>, oldMarks);
        QFETCH(QString, newText);
        QFETCH(QList<int>, newMarks);
        // The result is dereferenced unchecked, so a row must use a name that Named knows.
        const br::Charset set = *br::Charset::Named(charset.toStdString());
        // The LF is added here, so a row's line must not hold one itself: the test expects a
        // single line.
        const ShownFile shown(line.toStdString() + "\n", find.toStdString(), replace.toStdString());
        const br::PreviewFile file = br::PreviewOf(shown.Shown(), set);
        QCOMPARE(file.lines.size(), std::size_t{1});
        // Turns the pairs into the flat list of the columns: {5, 9}, {11, 15} becomes 5, 9, 11,
        // 15.
        auto flat = [](const br::ShownText& shownText) {
            QList<int> marks;
            for (const auto& [begin, end] : shownText.marks) {
                marks << begin << end;
            }
            return marks;
        };
        const br::ShownText before = br::OldText(file.lines[0], set);
        QCOMPARE(before.text, oldText);
        QCOMPARE(flat(before), oldMarks);
        const br::ShownText after = br::NewText(file.lines[0], set);
        QCOMPARE(after.text, newText);
        QCOMPARE(flat(after), newMarks);
    }
};

// Starts a QCoreApplication without a GUI, so the tests need no display. The .moc below is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(PreviewModelTest)
#include "preview_model_test.moc"
