// UTF-16 files: searched as UTF-8 and written back in the byte order and with the mark they
// had. Decoding is strict (a lone surrogate or an odd byte refuses the file), so that the
// encoding of the decoded text gives the file's bytes back exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace br {

enum class ByteOrder { Little, Big };

// How a UTF-16 file's bytes are laid out.
struct Utf16Form {
    ByteOrder order = ByteOrder::Big;
    bool mark = false;  // starts with a byte order mark
};

// The form a UTF-16 byte order mark at the start of head gives, if there is one.
std::optional<Utf16Form> Utf16MarkOf(std::string_view head);

// The UTF-8 of the UTF-16 bytes (after the mark, if any); none for an odd number of bytes or a
// surrogate without its other half.
std::optional<std::string> Utf16ToUtf8(std::string_view bytes, ByteOrder order);

// The UTF-16 bytes of valid UTF-8, without a mark; none when utf8 is not valid UTF-8.
std::optional<std::string> Utf8ToUtf16(std::string_view utf8, ByteOrder order);

}  // namespace br
