// Conversion between the window's texts and the bytes of a run, in the run's character set.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "engine/replace.h"

namespace br {

// Characters that the character set cannot hold become "?".
std::string EncodeText(const QString& text, Charset charset);

QString DecodeText(std::string_view bytes, Charset charset);

}  // namespace br
