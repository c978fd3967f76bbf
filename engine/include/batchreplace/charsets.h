// The character sets a run reads and writes, and the upper-casing each one gives.
#pragma once

#include <string>
#include <string_view>

namespace br {

// The character set of the texts and files of one run.
enum class Charset {
    Utf8,         // Unicode simple upper-casing, same encoded length only
    Windows1252,  // the 8-bit code page, upper-cased byte by byte
};

// Upper-cases text without changing its length, so positions carry over to the original.
std::string UpperCase(std::string_view text, Charset charset);

// The character set of the user's locale: Windows-1252 when the locale's code set is an 8-bit
// one (ISO-8859-1, CP1252, KOI8-R, ...), else UTF-8, also in the C and POSIX locales. Reads
// LC_CTYPE as set by the program (setlocale).
Charset LocaleCharset();

}  // namespace br
