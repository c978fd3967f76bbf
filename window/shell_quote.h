// A word for a POSIX shell that gives back exactly the bytes it was made from, for commands the
// window hands to the user.
#pragma once

#include <string>
#include <string_view>

namespace br {

// bytes as one word of a POSIX shell (sh, bash, zsh): as they are when every byte is a letter,
// digit or one of _@%+:,./- (and there is at least one); else in single quotes, with each ' as
// '\''. Bytes that are no character of UTF-8, and control characters other than the line feed,
// become "$(printf '\ooo')", so that the word is plain UTF-8 text that survives a clipboard and
// a paste into a terminal, and still gives back those bytes.
std::string ShellQuoted(std::string_view bytes);

}  // namespace br
