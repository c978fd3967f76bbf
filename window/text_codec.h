// Conversion between the window's texts and the bytes of a run, in the run's character set,
// with ICU's converters.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "batchreplace/replace.h"

namespace br {

// The bytes of text in charset. Throws Failure("Cannot encode text TEXT") when the character set
// cannot hold a character of text: a stand-in such as "?" would be searched for and replaced
// in every file.
std::string EncodeText(const QString& text, Charset charset);

// Bytes that are no character of charset are shown as U+FFFD.
QString DecodeText(std::string_view bytes, Charset charset);

}  // namespace br
