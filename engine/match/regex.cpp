#include "engine/match/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <cstring>

#include "batchreplace/charsets.h"
#include "engine/text/charset.h"

namespace br {
namespace {

// Enough for any sane pattern on lines of thousands of bytes, and reached within a fraction
// of a second by a pattern that backtracks without end.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;

// The layout of PCRE2's character tables (pcre2_maketables): lower-case, flip-case, class bits
// and character types.
constexpr std::size_t kLowerOffset = 0;
constexpr std::size_t kFlipOffset = 256;

std::string Utf8Reason(int code) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) {
        return "unknown error " + std::to_string(code);
    }
    return reinterpret_cast<const char*>(buffer);
}

unsigned char UpperByte(unsigned char c) {
    const char one = static_cast<char>(c);
    const std::string upper = UpperCase(std::string_view(&one, 1), Charset::Windows1252);
    return upper.size() == 1 ? static_cast<unsigned char>(upper[0]) : c;
}

// PCRE2's C-locale tables with Windows-1252's letters cased by the engine's own case table, so
// that a caseless pattern and the literal search agree on which letters pair up.
std::unique_ptr<std::uint8_t[], void (*)(std::uint8_t*)> Windows1252Tables() {
    const std::uint8_t* base = pcre2_maketables(nullptr);
    if (base == nullptr) {
        throw std::bad_alloc();
    }
    const std::size_t size = 1088;  // the tables' length in every PCRE2 release
    std::unique_ptr<std::uint8_t[], void (*)(std::uint8_t*)> tables(
        new std::uint8_t[size], [](std::uint8_t* p) { delete[] p; });
    std::memcpy(tables.get(), base, size);
    pcre2_maketables_free(nullptr, base);
    for (unsigned c = 0x80; c < 256; ++c) {
        const unsigned char upper = UpperByte(static_cast<unsigned char>(c));
        if (upper != c) {
            tables[kLowerOffset + upper] = static_cast<std::uint8_t>(c);
            tables[kFlipOffset + c] = upper;
            tables[kFlipOffset + upper] = static_cast<std::uint8_t>(c);
        }
    }
    return tables;
}

bool HasAsciiLettersOnly(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

struct Regex::Code {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    std::unique_ptr<std::uint8_t[], void (*)(std::uint8_t*)> tables{nullptr, [](std::uint8_t*) {}};
    bool jit = false;
    ~Code() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

struct Regex::Groups::Data {
    pcre2_match_data* data = nullptr;
    ~Data() { pcre2_match_data_free(data); }
};

Regex::Regex(std::string_view pattern, Charset charset, bool caseSensitive)
    : code_(std::make_unique<Code>()), caseless_(!caseSensitive), charset_(charset) {
    std::uint32_t options = 0;
    if (charset == Charset::Utf8) {
        options |= PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    }
    if (!caseSensitive) {
        options |= PCRE2_CASELESS;
    }
    pcre2_compile_context* compile = pcre2_compile_context_create(nullptr);
    if (compile == nullptr) {
        throw std::bad_alloc();
    }
    if (charset == Charset::Windows1252) {
        code_->tables = Windows1252Tables();
        pcre2_set_character_tables(compile, code_->tables.get());
    }
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                options, &error, &offset, compile);
    pcre2_compile_context_free(compile);
    if (code_->code == nullptr) {
        throw RegexError(Utf8Reason(error), offset);
    }
    code_->jit = pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE) == 0;
    code_->context = pcre2_match_context_create(nullptr);
    if (code_->context == nullptr) {
        throw std::bad_alloc();
    }
    pcre2_set_match_limit(code_->context, kMatchLimit);
    pcre2_set_depth_limit(code_->context, kDepthLimit);
    pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &groupCount_);

    literal_ = RequiredLiteralOf(pattern);
    if (caseless_ && !HasAsciiLettersOnly(literal_)) {
        literal_.clear();  // PCRE2's and the engine's caseless rules may part beyond ASCII
    }
    if (literal_.empty()) {
        // A single code unit every match must hold, where PCRE2 knows one and it is caseful.
        std::uint32_t kind = 0;
        std::uint32_t unit = 0;
        if (pcre2_pattern_info(code_->code, PCRE2_INFO_LASTCODETYPE, &kind) == 0 && kind == 1 &&
            pcre2_pattern_info(code_->code, PCRE2_INFO_LASTCODEUNIT, &unit) == 0 && unit < 0x80) {
            literal_.assign(1, static_cast<char>(unit));
        } else if (pcre2_pattern_info(code_->code, PCRE2_INFO_FIRSTCODETYPE, &kind) == 0 &&
                   kind == 1 &&
                   pcre2_pattern_info(code_->code, PCRE2_INFO_FIRSTCODEUNIT, &unit) == 0 &&
                   unit < 0x80) {
            literal_.assign(1, static_cast<char>(unit));
        }
    }
}

Regex::~Regex() = default;

Regex::Groups::Groups(const Regex& regex) : data_(std::make_unique<Data>()) {
    data_->data = pcre2_match_data_create_from_pattern(regex.code_->code, nullptr);
    if (data_->data == nullptr) {
        throw std::bad_alloc();
    }
}

Regex::Groups::~Groups() = default;

bool Regex::Groups::Group(std::uint32_t n, std::size_t& begin, std::size_t& end) const {
    if (n >= pcre2_get_ovector_count(data_->data)) {
        return false;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_->data);
    if (ovector[2 * n] == PCRE2_UNSET) {
        return false;
    }
    begin = ovector[2 * n];
    end = ovector[2 * n + 1];
    return true;
}

bool Regex::Find(std::string_view line, std::size_t from, Anchor anchor, Groups& groups,
                 std::size_t& begin, std::size_t& end) const {
    std::uint32_t options = 0;
    if (anchor != Anchor::No) {
        options |= PCRE2_ANCHORED;
    }
    if (anchor == Anchor::AtFromNotEmpty) {
        options |= PCRE2_NOTEMPTY_ATSTART;
    }
    const auto subject = reinterpret_cast<PCRE2_SPTR>(line.data());
    pcre2_match_data* data = groups.data_->data;
    // pcre2_match takes the JIT code where it can (an anchored retry runs interpreted).
    const int rc =
        pcre2_match(code_->code, subject, line.size(), from, options, data, code_->context);
    if (rc == PCRE2_ERROR_NOMATCH) {
        return false;
    }
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
        rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        throw Failure(kRegexTooComplex);
    }
    if (rc < 0) {
        throw Failure("Regular expression: " + Utf8Reason(rc));
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    begin = ovector[0];
    end = ovector[1];
    if (end < begin) {  // \K in a lookahead: taken as the empty match at its start
        end = begin;
    }
    return true;
}

int Regex::GroupNumber(std::string_view name) const {
    const std::string zeroEnded(name);
    const int n = pcre2_substring_number_from_name(code_->code,
                                                   reinterpret_cast<PCRE2_SPTR>(zeroEnded.c_str()));
    return n < 0 ? -1 : n;
}

std::string RequiredLiteralOf(std::string_view pattern) {
    if (pattern.find("(?") != std::string_view::npos ||
        pattern.find("\\Q") != std::string_view::npos ||
        pattern.find("(*") != std::string_view::npos) {
        return {};
    }
    std::string best;
    std::string run;
    const auto endRun = [&] {
        if (run.size() > best.size()) {
            best = run;
        }
        run.clear();
    };
    std::size_t i = 0;
    int depth = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (c == '|' && depth == 0) {
            return {};  // each side may match without the other's literal
        }
        if (c == '[') {  // a class: skip it whole
            endRun();
            std::size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '^') {
                ++j;
            }
            if (j < pattern.size() && pattern[j] == ']') {
                ++j;
            }
            while (j < pattern.size() && pattern[j] != ']') {
                j += pattern[j] == '\\' ? 2 : 1;
            }
            i = j + 1;
            continue;
        }
        if (c == '(') {
            endRun();
            ++depth;
            ++i;
            continue;
        }
        if (c == ')') {
            endRun();
            --depth;
            ++i;
            continue;
        }
        // One character that is literal, or none.
        std::size_t width = 1;
        bool literal = false;
        char value = c;
        if (c == '\\') {
            if (next == '\0') {
                return {};
            }
            if (std::strchr("dDwWsSbBAzZhHvVRXKntrfeaG", next) == nullptr &&
                std::isalnum(static_cast<unsigned char>(next))) {
                return {};  // an escape with arguments or a back reference
            }
            width = 2;
            literal = !std::isalnum(static_cast<unsigned char>(next)) &&
                      static_cast<unsigned char>(next) < 0x80;
            value = next;
        } else {
            literal = std::strchr(".^$*+?{}", c) == nullptr;
        }
        const char after = i + width < pattern.size() ? pattern[i + width] : '\0';
        const bool optional = after == '*' || after == '?' || after == '{';
        if (depth != 0 || !literal || optional ||
            (static_cast<unsigned char>(value) >= 0x80 && width == 2)) {
            if (optional) {
                // A quantifier takes the whole character before it, not its last byte alone.
                while (!run.empty() && static_cast<unsigned char>(run.back()) >= 0x80) {
                    run.pop_back();
                }
            }
            endRun();
        } else {
            run.push_back(value);
            if (after == '+') {
                endRun();  // the character is there at least once, what follows may differ
            }
        }
        i += width;
    }
    endRun();
    // A run cut inside a UTF-8 sequence would be searched for as bytes: fine, they are the same
    // bytes in every match.
    return best;
}

}  // namespace br
