// The character sets a run reads and writes, and the upper-casing each one gives.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace br {

// A character set, as a small value that names it: UTF-8, one of the 8-bit sets ICU converts
// (each upper-cased byte by byte by its own table, built once per process), UTF-16, or "auto"
// (each file's own). Copies compare equal when they name the same set.
class Charset {
  public:
    enum class Kind : std::uint8_t {
        Utf8,      // Unicode simple upper-casing, same encoded length only
        EightBit,  // an 8-bit set that keeps ASCII, upper-cased byte by byte
        Utf16,     // a file's byte order mark gives the byte order, big-endian without one
        Auto,      // per file: a byte order mark, else valid UTF-8, else the locale's 8-bit set
    };

    static const Charset Utf8;         // "utf-8"
    static const Charset Windows1252;  // "windows-1252"
    static const Charset Utf16;        // "utf-16"
    static const Charset Auto;         // "auto"

    // The set of that name: any name or alias ICU knows it by, in any letter case, or "auto".
    // None when ICU knows no such set, or when it is neither UTF-8, UTF-16 nor an 8-bit set in
    // which the ASCII bytes are ASCII. Safe on any thread.
    static std::optional<Charset> Named(std::string_view name);

    // Its name, in lower case: the IANA name where there is one ("windows-1251", "koi8-r"),
    // which Named takes back to the same set.
    std::string_view Name() const;
    Kind GetKind() const;
    bool IsEightBit() const { return GetKind() == Kind::EightBit; }

    bool operator==(const Charset&) const = default;

  private:
    friend class CharsetRegistry;
    constexpr explicit Charset(std::uint16_t id) : id_(id) {}
    std::uint16_t id_;
};

inline constexpr Charset Charset::Utf8{0};
inline constexpr Charset Charset::Windows1252{1};
inline constexpr Charset Charset::Utf16{2};
inline constexpr Charset Charset::Auto{3};

std::ostream& operator<<(std::ostream& out, Charset charset);

// Upper-cases text without changing its length, so positions carry over to the original. UTF-16
// and "auto" are taken as UTF-8, the form their texts are searched in.
std::string UpperCase(std::string_view text, Charset charset);

// The character set of the user's locale: its code set when that is an 8-bit one ICU converts
// (ISO-8859-1 and ASCII-like sets taken as Windows-1252, as browsers do; KOI8-R, CP1251, ...),
// Windows-1252 for any other 8-bit code set, else UTF-8, also in the C and POSIX locales. Reads
// LC_CTYPE as set by the program (setlocale).
Charset LocaleCharset();

// The 8-bit set of the user's locale, for the files that "auto" finds to be neither UTF-8 nor
// UTF-16: LocaleCharset() when that is an 8-bit set, else Windows-1252.
Charset LocaleEightBitCharset();

// Converts text from one set to another (UTF-16 and "auto" taken as UTF-8). None when a
// character of text is invalid in from or has no place in to.
std::optional<std::string> ConvertText(std::string_view text, Charset from, Charset to);

}  // namespace br
