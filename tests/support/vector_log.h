// A log that keeps its lines for tests, and a run and an undo that give their failure as a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batchreplace/replace.h"

namespace br::test {

// Takes capacity lines; the next one is refused as a full log control refuses it. A stop is
// not among its lines: a test sees it in the run's summary.
class VectorLog : public LogSink {
  public:
    explicit VectorLog(std::size_t capacity = SIZE_MAX) : capacity_(capacity) {}
    void Append(std::string_view line) override {
        if (lines.size() == capacity_) {
            throw Failure("Unable to insert a line");
        }
        lines.emplace_back(line);
    }
    void Stopped(const RunSummary&) override {}
    std::vector<std::string> lines;

  private:
    std::size_t capacity_;
};

// Runs a job and returns the failure's message, or "" when it ran to the end.
inline std::string RunBatchFailure(const ReplaceJob& job, RunEvents& events) {
    try {
        RunBatch(job, events);
    } catch (const Failure& failure) {
        return failure.what();
    }
    return {};
}

// Undoes a run and returns the failure's message, with the names an undo refused for after a
// colon, or "" when it was undone.
inline std::string UndoFailure(const UndoJob& job, LogSink& log) {
    try {
        UndoRun(job, log);
    } catch (const UndoRefused& refused) {
        std::string names;
        for (const std::string& name : refused.Names()) {
            names += " " + name;
        }
        return std::string(refused.what()) + ":" + names;
    } catch (const Failure& failure) {
        return failure.what();
    }
    return {};
}

}  // namespace br::test
