/*
 * Makes text visible on a terminal by writing what the locale cannot print as C escapes.
 * EscapeForTerminal decodes one character at a time and hands the bytes of unprintable ones to
 * AppendCEscape; ShownOnTerminal runs it on the pieces between tabs, and ShownStream only where
 * its stream is a terminal.
 */
#include "cli/terminal_text.h"

#include <unistd.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace br::cli {

void AppendCEscape(std::string& out, unsigned char byte) {
    static constexpr char kNamed[] = "abtnvfr";  // the escapes of bytes 7 to 13
    out += '\\';
    if (byte >= '\a' && byte <= '\r') {
        out += kNamed[byte - '\a'];
        return;
    }
    // Always three digits, so a digit that follows in the text stays apart: byte 27 gives 0, 3, 3.
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

std::string EscapeForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < text.size()) {
        wchar_t wide = 0;
        std::size_t length = std::mbrtowc(&wide, text.data() + i, text.size() - i, &state);
        const bool character =
            length != static_cast<std::size_t>(-1) && length != static_cast<std::size_t>(-2);
        if (!character) {
            // A failed or unfinished decode leaves the state unfit for further use; decoding
            // starts anew one byte on.
            state = std::mbstate_t{};
            length = 1;
        }
        // Without this a NUL would never be passed and the loop would not end.
        length = std::max<std::size_t>(length, 1);  // 0: a NUL byte
        if (character && std::iswprint(static_cast<std::wint_t>(wide))) {
            out.append(text.substr(i, length));
        } else {
            // A two-byte character such as U+0085 in UTF-8 becomes "\302\205".
            for (std::size_t k = i; k < i + length; ++k) {
                AppendCEscape(out, static_cast<unsigned char>(text[k]));
            }
        }
        i += length;
    }
    return out;
}

std::string ShownOnTerminal(std::string_view text) {
    std::string out;
    for (std::size_t tab; (tab = text.find('\t')) != std::string_view::npos;) {
        out.append(EscapeForTerminal(text.substr(0, tab))).append(1, '\t');
        text.remove_prefix(tab + 1);
    }
    return out.append(EscapeForTerminal(text));
}

ShownStream::ShownStream(std::FILE* stream)
    : stream_(stream), terminal_(::isatty(::fileno(stream)) != 0) {}

// Line feeds in text are escaped too on a terminal, so this cannot end a line there.
bool ShownStream::Write(std::string_view text) {
    // Outlives the branch because text may point into it until fwrite returns.
    std::string escaped;
    if (terminal_) {
        escaped = EscapeForTerminal(text);
        text = escaped;
    }
    return std::fwrite(text.data(), 1, text.size(), stream_) == text.size();
}

}  // namespace br::cli
