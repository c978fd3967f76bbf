// --interactive: each occurrence shown on the terminal and answered there, before its file is
// written. The run asks a file at a time (OccurrenceChooser); this is the conversation.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "batchreplace/replace.h"
#include "cli/terminal.h"

namespace br::cli {

// What the terminal shows of occurrence i of file: "NAME:LINE", the line with the occurrence
// marked (inverse with colour, else "[[...]]") and with the earlier ones chosen on that line
// replaced, then the line as it becomes, each in the terminal's set and escaped for it.
std::string OccurrenceText(const FileToChoose& file, std::size_t i, const std::vector<bool>& chosen,
                           bool color, Charset terminalSet);

// What "?" shows.
extern const char kAnswersHelp[];

class TerminalChooser : public OccurrenceChooser {
  public:
    // Asks on terminal; colour as --color says for a terminal; a stop requested while it
    // waits for an answer counts as "q".
    TerminalChooser(Terminal& terminal, bool color, const StopRequest* stop);
    Choice Choose(const FileToChoose& file) override;

  private:
    // Writes text, after what the program wrote to its standard streams.
    void Show(const std::string& text);

    Terminal& terminal_;
    bool color_;
    const StopRequest* stop_;
    Charset terminalSet_;
};

}  // namespace br::cli
