// Plain, slow, obviously correct models of the engine's rules, written straight from their
// definitions, for the fuzz targets to compare the engine with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/match/line_model.h"

namespace br::model {

// The characters of a text, left to right: a valid UTF-8 sequence is one character, every byte
// that starts none is a character of its own. In Windows-1252 every byte is a character.
// Returns the start of each character and, last, the text's size.
std::vector<std::size_t> CharStarts(std::string_view text, Charset charset);

// Upper-casing character by character: Windows-1252 through the code page's characters and
// their simple capitals, UTF-8 through the simple capital when it has the same encoded length.
std::string Upper(std::string_view text, Charset charset);

// True when text is entirely valid UTF-8.
bool ValidUtf8(std::string_view text);

// The line rewriting algorithm step by step, with rest, restU and out as working values.
RewrittenLine RewriteLine(std::string_view line, std::string_view upperFind,
                          std::string_view replaceText, bool wholeWords, Charset charset);

// The reader's rules applied literally to a file's bytes.
struct ReadResult {
    std::vector<std::string> lines;
    std::string tail;                   // the end-of-file mark and all after it
    std::vector<std::string> failures;  // every message that applies; empty when readable
};
ReadResult Read(std::string_view bytes);

}  // namespace br::model
