/*
 * Turns a job into the text of a shell command. The words are gathered first, in the order texts,
 * switches, character set, files, and joined at the end. A long file list becomes a printf
 * pipeline placed ahead of them. Texts and file names pass through ShellQuoted, while the fixed
 * switches go in bare.
 */
#include "window/command_line.h"

#include <unistd.h>

#include <memory>
#include <vector>

#include "window/shell_quote.h"

namespace br {
namespace {

// The command can be pasted anywhere; the run took relative names from this folder.
std::string FromCurrentFolder(const std::string& name) {
    if (name.starts_with('/')) {
        return name;
    }
    // Given a null buffer, getcwd allocates the result with malloc, hence std::free. If it fails,
    // the name stays relative.
    const std::unique_ptr<char, void (*)(void*)> folder(::getcwd(nullptr, 0), std::free);
    if (!folder) {
        return name;
    }
    const std::string prefix = folder.get();
    // In the root folder the prefix is already "/", so "a.pas" gives "/a.pas" and not "//a.pas".
    return prefix + (prefix.ends_with('/') ? "" : "/") + name;
}

}  // namespace

std::string CommandLineOf(const ReplaceJob& job) {
    std::vector<std::string> words = {"batchreplace-cli", "--find=" + ShellQuoted(job.findText),
                                      "--replace=" + ShellQuoted(job.replaceText)};
    // Each find must be followed directly by its own replace, in the job's order.
    for (const TextPair& pair : job.morePairs) {
        words.push_back("--find=" + ShellQuoted(pair.find));
        words.push_back("--replace=" + ShellQuoted(pair.replace));
    }
    const std::pair<bool, const char*> switches[] = {
        {job.caseSensitive, "-s"},
        {job.preserveCase, "--preserve-case"},
        {job.regex, "-r"},
        {job.wholeWords, "-w"},
        {job.makeBackup, "-b"},
        {job.lineEnds == LineEnds::Keep, "--line-ends=keep"},
        {job.noLimits, "--no-limits"},
        {job.keepGoing, "-k"},
        {job.journalFolder.empty(), "--no-journal"},
        {job.dryRun, "-n"},
    };
    for (const auto& [on, word] : switches) {
        if (on) {
            words.emplace_back(word);
        }
    }
    // The shell's locale need not be the window's.
    words.push_back("--encoding=" + std::string(job.charset.Name()));
    // Tests for presence, not value: a context of 0 still gives --unified=0.
    if (job.diffContext) {
        words.push_back("--unified=" + std::to_string(*job.diffContext));
    }

    std::string command;
    if (job.files.size() > kMostFileArguments) {
        // printf repeats its format for each argument, so one '%s\0' ends every name with a NUL.
        command = "printf '%s\\0'";
        for (const std::string& name : job.files) {
            command += " \\\n    " + ShellQuoted(FromCurrentFolder(name));
        }
        command += " |\n";
        words.emplace_back("-0");
        words.emplace_back("--files-from=-");
    } else if (job.files.empty()) {
        words.emplace_back("--files-from=/dev/null");  // a run over nothing, as Start's
    } else {
        // After "--" a name that starts with a dash is not taken for a switch.
        words.emplace_back("--");
        for (const std::string& name : job.files) {
            words.push_back(ShellQuoted(FromCurrentFolder(name)));
        }
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The first word gets no space: it starts the command or the line after the pipe.
        command += (i == 0 ? "" : " ") + words[i];
    }
    return command;
}

}  // namespace br
