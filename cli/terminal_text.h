// Text bound for a terminal: a name may hold bytes that a terminal takes as commands (an escape
// sequence that moves the cursor, clears the screen or retitles the window) or that hide what
// is shown (a carriage return, a line feed). Such text is shown escaped there, the way `ls -b`
// does; a file or a pipe gets the bytes as they are.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace br::cli {

// text with every byte of a character that the locale (LC_CTYPE) does not count as printable,
// and every byte that is no character of it, written as a C escape: "\n", "\t", "\033", "\377".
std::string EscapeForTerminal(std::string_view text);

// EscapeForTerminal's text with its tabs kept: they only move the cursor on, and are common in
// sources.
std::string ShownOnTerminal(std::string_view text);

// Appends the C escape of byte: "\n", "\t" for the bytes 7 to 13, else octal ("\033", "\377").
void AppendCEscape(std::string& out, unsigned char byte);

// A standard stream that escapes what it is given when it is a terminal.
class ShownStream {
  public:
    explicit ShownStream(std::FILE* stream);
    // False when text cannot be written.
    bool Write(std::string_view text);

  private:
    std::FILE* stream_;
    bool terminal_;
};

}  // namespace br::cli
