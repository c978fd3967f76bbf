// A settings file in INI form, read and written one key at a time.
//
// The file is read anew on every call and nothing is cached, so a file edited by hand between
// two calls is seen as it is. Section and key names are compared without regard to ASCII letter
// case. Writing touches only the line of its key (or adds one), and replaces the whole file
// atomically so that a crash never leaves a damaged file behind.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace br {

// The value of key in section, without the blanks around it; nullopt when the file, the section
// or the key is missing or the file cannot be read.
std::optional<std::string> ReadProfileString(const std::filesystem::path& file,
                                             std::string_view section, std::string_view key);

// Sets key in section to value: in place where the key stands, else at the end of its section,
// else in a new section at the end of the file. Line breaks in value become blanks. Creates the
// file and its folder when missing. Returns false when the file could not be written; the file
// is then as it was.
bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value);

// A write to the settings file failed. The message is for the user, without a final ".".
class IniWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One settings file, with reading that falls back to a default and writing that throws.
class IniFile {
  public:
    explicit IniFile(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& Path() const { return file_; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;

    // The key's value as a signed decimal number; nullopt when missing or not a number.
    std::optional<int> ReadInteger(std::string_view section, std::string_view key) const;

    // Throws IniWriteError("Unable to write to NAME"), NAME being the file name without folder.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

  private:
    std::filesystem::path file_;
};

// A whole text as a signed decimal integer (optional sign, digits only); nullopt otherwise.
std::optional<int> ParseInteger(std::string_view text);

}  // namespace br
