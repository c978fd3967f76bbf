// A regular expression in PCRE2's syntax, compiled once per run and matched one line at a time.
//
// In UTF-8 the pattern works on characters, with Unicode's \w and case rules, and bytes that are
// no valid UTF-8 match only themselves (PCRE2_MATCH_INVALID_UTF). In Windows-1252 it works on
// bytes, caseless by that code page's letters. Matching uses the JIT with a match limit, so no
// input makes a search run away: a search that hits the limit fails with "Regular expression
// too complex".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "batchreplace/failure.h"
#include "batchreplace/replace.h"

namespace br {

// A pattern that does not compile: the library's reason and the offset in the pattern.
class RegexError : public Failure {
  public:
    RegexError(const std::string& reason, std::size_t offset)
        : Failure(reason + " at offset " + std::to_string(offset)),
          reason_(reason),
          offset_(offset) {}
    const std::string& Reason() const { return reason_; }
    std::size_t Offset() const { return offset_; }

  private:
    std::string reason_;
    std::size_t offset_;
};

inline constexpr const char* kRegexTooComplex = "Regular expression too complex";

class Regex {
  public:
    // Throws RegexError when pattern does not compile.
    Regex(std::string_view pattern, Charset charset, bool caseSensitive);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Room for the groups of one match; one per thread that searches.
    class Groups {
      public:
        explicit Groups(const Regex& regex);
        ~Groups();
        Groups(const Groups&) = delete;
        Groups& operator=(const Groups&) = delete;
        // Bytes [begin, end) of group n of the last match, or false when it took no part.
        bool Group(std::uint32_t n, std::size_t& begin, std::size_t& end) const;

      private:
        friend class Regex;
        struct Data;
        std::unique_ptr<Data> data_;
    };

    enum class Anchor { No, AtFrom, AtFromNotEmpty };

    // The first match in line from byte from on (from a character boundary), with line as the
    // whole subject, so that ^, $ and lookbehinds see the line and nothing else. Returns false
    // when there is none; throws Failure(kRegexTooComplex) when the limits are hit.
    bool Find(std::string_view line, std::size_t from, Anchor anchor, Groups& groups,
              std::size_t& begin, std::size_t& end) const;

    // The number of capturing groups.
    std::uint32_t GroupCount() const { return groupCount_; }
    // The number of the group of that name, or -1.
    int GroupNumber(std::string_view name) const;

    // A text every match holds, in the pattern's own case, or empty; with IsCaseless, found
    // in either case (ASCII letters only, then).
    const std::string& RequiredLiteral() const { return literal_; }
    bool IsCaseless() const { return caseless_; }
    Charset TextCharset() const { return charset_; }

  private:
    struct Code;
    std::unique_ptr<Code> code_;
    std::uint32_t groupCount_ = 0;
    std::string literal_;
    bool caseless_;
    Charset charset_;
};

// The longest run of plain characters that every match of pattern holds, or empty when none
// can be told safely (alternation at the top, inline options, quoting).
std::string RequiredLiteralOf(std::string_view pattern);

}  // namespace br
