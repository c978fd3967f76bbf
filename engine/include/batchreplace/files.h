// Whole files and names, for what the front ends read and write besides a run's files.
#pragma once

#include <string>
#include <string_view>

namespace br {

// The whole contents of the file at path, which may also be a pipe or a terminal. Throws
// Failure("Cannot open file PATH") when it cannot be opened or is a folder, Failure("Cannot read
// file PATH") on a read error.
std::string ReadWholeFile(const std::string& path);
// The same from an open descriptor, such as standard input; displayName names it in failures.
std::string ReadWholeStream(int fd, const std::string& displayName);

// Replaces the file at path by bytes the way a run replaces a file: the name always holds the
// old or the new contents, durably, and the file keeps its permissions, owner and extended
// attributes. A symbolic link is followed and stays a link; a missing file is created. Throws
// Failure("Cannot create file PATH") or Failure("Stream write error"); the file is then as it
// was.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// A per-user folder of the XDG base directories: $VARIABLE when it is an absolute path, else
// underHome in the home folder ($HOME, else the user's entry in the password database). It may
// not exist yet.
std::string UserFolder(const char* variable, std::string_view underHome);

// Names compared the way the file list and the settings file compare them: equal when of the
// same length and the same apart from the case of the ASCII letters.
constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string AsciiLowerCase(std::string_view text);
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b);

// The characters that end a folder in a file name: "/", and in names written the Windows way
// also "\" and the ":" after a drive letter.
constexpr bool IsFolderSeparator(char32_t c) {
    return c == '/' || c == '\\' || c == ':';
}

}  // namespace br
