// The matchers of a run whose files are not all in one set: with Charset::Auto each file is
// taken in the set its bytes show, and the texts, given in the job's textCharset, are converted
// for it once per run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "batchreplace/replace.h"
#include "engine/match/matcher.h"

namespace br {

// The set a file of an "auto" run is in, by its text's bytes: a UTF-8 byte order mark or valid
// UTF-8 is UTF-8, anything else eightBit. (UTF-16 marks are read before the text is.)
Charset SniffedCharset(std::string_view text, Charset eightBit);

class RunMatchers {
  public:
    explicit RunMatchers(const ReplaceJob& job);

    // The set the file whose text this is is searched in.
    Charset SetOf(std::string_view text) const;
    // The matcher for a file of that set (one SetOf gave).
    const Matcher& For(Charset set) const;
    // For a file of that set with an occurrence: the failure it ends with, since the set has no
    // place for a replacement ("Cannot encode text REPLACE"); null when it has.
    const std::string* ReplaceFailure(Charset set) const;
    // Whether the file's set is chosen per file, so that the log may name it.
    bool PerFile() const { return perFile_; }

  private:
    struct ForSet {
        Charset set;
        std::unique_ptr<Matcher> matcher;
        std::optional<std::string> replaceFailure;
    };
    static ForSet Make(const ReplaceJob& job, Charset set);
    const ForSet& Of(Charset set) const;

    bool perFile_;
    ForSet main_;                     // the job's set, or UTF-8 for a set per file
    std::optional<ForSet> eightBit_;  // with Auto: the locale's 8-bit set
};

}  // namespace br
