// The log's lines as both front ends show them, event by event.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "batchreplace/replace.h"

namespace br {
namespace {

// Every line of the log, the stop's too.
class Lines : public LogSink {
  public:
    // The view is copied into a string of its own, so the lines can still be compared after the
    // event that made them has returned.
    void Append(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// Each case sends its events through the RunEvents interface to a fresh Lines, and the whole list
// is compared. A missing line, an extra one or a changed order fails, and an empty list asserts
// that the event writes nothing.
TEST(LogLinesTest, EachEventHasItsLine) {
    // Shared by the undo cases, which capture it by reference. Of its values only the number 12
    // and the two texts show up in the expected lines.
    const RunInfo run{12, 1'766'000'000, "unit", "module", 3, false, Charset::Utf8, "/src"};
    const struct {
        const char* what;
        std::function<void(RunEvents&)> event;
        std::vector<std::string> lines;
    } cases[] = {
        {"header",
         [](RunEvents& e) {
             e.Started({"unit", "module", false, 2});
         },
         {"unit->module"}},
        {"a dry run's header is the same",
         [](RunEvents& e) {
             e.Started({"unit", "module", true, 2});
         },
         {"unit->module"}},
        {"empty texts",
         [](RunEvents& e) {
             e.Started({"", "", false, 0});
         },
         {"->"}},
        {"file done",
         [](RunEvents& e) { e.FileDone("src/a.pas", 3); },
         {"src/a.pas - 3 replacement(s)"}},
        {"one replacement", [](RunEvents& e) { e.FileDone("a", 1); }, {"a - 1 replacement(s)"}},
        {"none", [](RunEvents& e) { e.FileDone("a", 0); }, {"a - 0 replacement(s)"}},
        {"a name's bytes as they came",
         [](RunEvents& e) { e.FileDone("caf\xe9 - x", 2); },
         {"caf\xe9 - x - 2 replacement(s)"}},
        {"failed",
         [](RunEvents& e) { e.FileFailed("src/x.pas", "Line too long"); },
         {"src/x.pas - Line too long"}},
        {"skipped: no line", [](RunEvents& e) { e.FileSkipped("b.png", SkipReason::Binary); }, {}},
        {"diff: no line", [](RunEvents& e) { e.Diff("a", FileDiff{}); }, {}},
        {"stopped counts the files done, failed and skipped",
         [](RunEvents& e) {
             // The files dealt with are summed whatever their outcome: 3 done + 2 failed + 1
             // skipped = 6 of 10.
             e.Stopped({.files = 10, .done = 3, .failed = 2, .skipped = 1, .stopped = true});
         },
         {"Stopped after 6 of 10 files"}},
        {"counts without separators, as the command line's",
         [](RunEvents& e) { e.Stopped({.files = 10000, .done = 1280, .stopped = true}); },
         {"Stopped after 1280 of 10000 files"}},
        {"stopped before the first file",
         [](RunEvents& e) { e.Stopped({.files = 1, .stopped = true}); },
         {"Stopped after 0 of 1 files"}},
        {"undo",
         [&](RunEvents& e) {
             e.UndoStarted(run);
             // Names out of alphabetical order show that lines keep the order of the events.
             e.Restored("b.pas");
             e.Restored("a.pas");
         },
         {"Undo of run 12: unit->module", "b.pas - restored", "a.pas - restored"}},
        {"undo of a run of several pairs names them all",
         [&](RunEvents& e) {
             // A copy, as the shared run is const. Its count changes between the two events to get
             // both forms: 2 gives "pairs", 1 gives "pair".
             RunInfo pairs = run;
             pairs.morePairs = 2;
             e.UndoStarted(pairs);
             pairs.morePairs = 1;
             e.UndoStarted(pairs);
         },
         {"Undo of run 12: unit->module and 2 more pairs",
          "Undo of run 12: unit->module and 1 more pair"}},
    };
    for (const auto& c : cases) {
        Lines log;
        c.event(log);
        EXPECT_EQ(log.lines, c.lines) << c.what;
        // Events without a line do nothing by default, as every event does.
        RunEvents none;
        // The event runs a second time here, so a case's lambda must not depend on being called
        // once.
        c.event(none);
    }
}

// Takes the same header values as Started, but here the dry run flag adds a suffix that the log's
// own header leaves out.
TEST(LogLinesTest, MarkedHeaderSaysADryRunSo) {
    EXPECT_EQ(MarkedHeaderLine({"unit", "module", true, 2}), "unit->module (dry run)");
    EXPECT_EQ(MarkedHeaderLine({"unit", "module", false, 2}), "unit->module");
    EXPECT_EQ(ChangedLine("src/a.pas"), "src/a.pas - changed");
}

}  // namespace
}  // namespace br
