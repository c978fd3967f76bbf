// batchreplace-cli: one batch run from the command line.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "batchreplace/replace.h"
#include "batchreplace/version.h"
#include "cli/diff_charset.h"
#include "cli/diff_text.h"
#include "cli/interactive.h"
#include "cli/options.h"
#include "cli/run_list.h"
#include "cli/terminal_text.h"

namespace {

// A message for the user on standard error, in one line.
void Tell(std::string_view message) {
    std::fflush(stdout);  // after the log lines before it
    br::cli::ShownStream(stderr).Write(message);
    std::fputc('\n', stderr);
}

// A file's failure for standard error: the message as it is when it names the file already
// ("Cannot open file src/x.pas."), else behind the name ("src/x.pas: Line too long.").
std::string FileMessage(std::string_view name, std::string_view message) {
    // A message is a C string: it holds a name up to its first NUL byte.
    const std::string_view shown = name.substr(0, name.find('\0'));
    const bool named = message.size() > shown.size() && message.ends_with(shown) &&
                       message[message.size() - shown.size() - 1] == ' ';
    return (named ? std::string(message) : std::string(name) + ": " + std::string(message)) + ".";
}

// The log goes to standard output, one line per entry, each diff after its file's line; with
// --keep-going a failing file's message goes to standard error, as does a stop.
class StdoutLog : public br::LogSink {
  public:
    // holdLines: the lines of files left as they were go out a batch at a time (FilesReported),
    // or with the next file put in place; each line otherwise.
    StdoutLog(br::cli::DiffStyle diffStyle, bool holdLines, bool dryRun)
        : diffStyle_(diffStyle), holdLines_(holdLines), dryRun_(dryRun) {}
    void Append(std::string_view line) override {
        if (!out_.Write(line) || std::fputc('\n', stdout) == EOF) {
            throw br::Failure("Unable to insert a line");
        }
        if (!holdLines_ || placing_) {
            Finish();
        }
    }
    // A file put in place is named at once, so that a killed run's log names it.
    void FileDone(std::string_view name, std::size_t count) override {
        placing_ = count > 0 && !dryRun_;
        LogSink::FileDone(name, count);
        placing_ = false;
    }
    // Nothing of a dry run is written: its header says so, as the window's does. It goes out
    // at once, so that a log that cannot take it stops the run before its first file.
    void Started(const br::RunStart& run) override {
        for (const std::string& line : br::MarkedHeaderLines(run)) {
            Append(line);
        }
        Finish();
    }
    void FilesReported() override { Finish(); }
    // The diff's text is made fit for a terminal already, around its colours.
    void Diff(std::string_view name, const br::FileDiff& diff) override {
        // On a terminal in the terminal's set; elsewhere as the file has it, so that it applies.
        const std::string text = br::cli::DiffText(
            name,
            diffStyle_.escaped ? br::cli::InTerminalCharset(diff, fileSet, br::LocaleCharset())
                               : diff,
            diffStyle_);
        // A failure to write shows only in the stream's error flag.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
            std::ferror(stdout) != 0) {
            throw br::Failure("Unable to insert a line");
        }
        if (!holdLines_ || !dryRun_) {
            Finish();
        }
    }
    void FileCharset(std::string_view name, br::Charset charset) override {
        LogSink::FileCharset(name, charset);
        fileSet = charset;
    }
    void FileFailed(std::string_view name, std::string_view message) override {
        Tell(FileMessage(name, message));
    }
    // A terminal shows the run's texts in its own character set, as --runs does.
    void UndoStarted(const br::RunInfo& run) override {
        if (::isatty(STDOUT_FILENO) != 1) {
            LogSink::UndoStarted(run);
            return;
        }
        br::RunInfo shown = run;
        shown.findText = br::cli::InLocaleCharset(run.findText, run.charset);
        shown.replaceText = br::cli::InLocaleCharset(run.replaceText, run.charset);
        LogSink::UndoStarted(shown);
    }
    // Told with what the walks left out, once the run is over.
    void FileSkipped(std::string_view name, br::SkipReason reason) override {
        if (reason == br::SkipReason::Binary) {
            binaryFiles_.emplace_back(name);
        }
    }
    void Stopped(const br::RunSummary& summary) override { Tell(br::StoppedLine(summary)); }
    const std::vector<std::string>& BinaryFiles() const { return binaryFiles_; }
    br::Charset fileSet = br::Charset::Utf8;  // of the file whose diff comes next
    void Finish() {
        if (std::fflush(stdout) != 0) {
            throw br::Failure("Unable to insert a line");
        }
    }

  private:
    br::cli::ShownStream out_{stdout};
    br::cli::DiffStyle diffStyle_;
    bool holdLines_;
    bool dryRun_;
    bool placing_ = false;  // the line being written is of a file put in place
    std::vector<std::string> binaryFiles_;
};

// Whether the lines of files left as they were (all of a dry run's) may go out a batch at a
// time, into a file or /dev/null, which no one reads line by line as the run goes: a killed
// run's log needs to name only the files it put in place, and each of those goes out at once
// with the lines before it. A terminal shows each line as its file is done, and a pipe hands
// it on to its reader as well, who may stop reading to hold the run there.
bool HoldsLogLines(const br::cli::Options& options) {
    struct stat st {};
    return !options.undo && !options.listRuns && ::isatty(STDOUT_FILENO) != 1 &&
           ::fstat(STDOUT_FILENO, &st) == 0 && (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode));
}

std::string Count(std::size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// What the walks left out, told once the run is over: a line with the counts, after the
// names themselves with --verbose.
void TellSkipped(const std::vector<std::string>& binaryFiles, const br::WalkedNames& walked,
                 bool verbose) {
    const struct {
        const std::vector<std::string>& names;
        const char* what;
    } kinds[] = {
        {binaryFiles, "binary file"},
        {walked.backupFiles, "backup file"},
        {walked.temporaryFiles, "temporary file"},
        {walked.ignoredFiles, "ignored file"},
        {walked.ignoredFolders, "ignored folder"},
        {walked.unreadableFolders, "unreadable folder"},
    };
    std::string line;
    for (const auto& kind : kinds) {
        if (kind.names.empty()) {
            continue;
        }
        if (verbose) {
            for (const std::string& name : kind.names) {
                Tell(std::string("Skipped ") + kind.what + " " + name);
            }
        }
        line += (line.empty() ? "Skipped " : ", ") + Count(kind.names.size(), kind.what);
    }
    if (!line.empty()) {
        Tell(line);
    }
}

// A list is read whole: a file, a pipe such as <(find ...), or standard input for "-". A folder
// is refused: reading it gives nothing, and a run over nothing would look like success.
std::string ReadList(const std::string& list) {
    return list == "-" ? br::ReadWholeStream(STDIN_FILENO, list) : br::ReadWholeFile(list);
}

// SIGINT and SIGTERM ask the run to stop after the file it is putting in place, so that
// nothing is left half done; a second one ends the program at once.
br::StopRequest stopRequest;
volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) {
    stopSignal = signal;
    stopRequest.Request();
}

void StopOnSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Before --undo on a terminal: names the run it takes back and asks. True to go on; also
// without a terminal, with --yes, and where the undo itself will say why it cannot.
bool UndoAnswered(const br::cli::Options& options, const std::string& folder) {
    if (options.yes || ::isatty(STDIN_FILENO) != 1 || ::isatty(STDERR_FILENO) != 1) {
        return true;
    }
    const std::vector<br::RunInfo> runs = br::ListRuns(folder);
    const auto run = std::find_if(runs.begin(), runs.end(), [&](const br::RunInfo& info) {
        return options.undoJob.run == 0 ? !info.undone : info.number == options.undoJob.run;
    });
    if (run == runs.end() || run->undone) {
        return true;
    }
    Tell(br::cli::RunLine(*run, true));
    const std::string question = "Undo run " + std::to_string(run->number) + "? [y/N] ";
    std::fputs(question.c_str(), stderr);
    std::fflush(stderr);
    char answer[64] = "";
    return std::fgets(answer, sizeof answer, stdin) != nullptr &&
           (answer[0] == 'y' || answer[0] == 'Y');
}

// --undo and --runs.
int Undo(const br::cli::Options& options) {
    StdoutLog log({}, false, false);
    try {
        const std::string folder = br::DefaultJournalFolder();
        if (options.undo) {
            if (!UndoAnswered(options, folder)) {
                Tell("Nothing undone.");
                return 1;
            }
            br::UndoJob job = options.undoJob;
            job.journalFolder = folder;
            job.stop = &stopRequest;
            br::UndoRun(job, log);
        }
        const bool terminal = ::isatty(STDOUT_FILENO) == 1;
        for (const br::RunInfo& run :
             options.listRuns ? br::ListRuns(folder) : std::vector<br::RunInfo>{}) {
            log.Append(br::cli::RunLine(run, terminal));
        }
        log.Finish();
        return 0;
    } catch (const br::UndoStopped&) {
        return 128 + stopSignal;  // before anything was put back
    } catch (const br::UndoRefused& refused) {
        Tell(std::string(refused.what()) + ", nothing undone (--force undoes it all the same):");
        for (const std::string& name : refused.Names()) {
            Tell("  " + name);
        }
    } catch (const br::Failure& failure) {
        Tell(std::string(failure.what()) + ".");
    }
    return 1;
}

int Run(br::cli::Options& options) {
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    // There the lines of a batch of files go out in one write once they are all done: a run's
    // thousands of lines cost as many system calls as its batches. Every message on standard
    // error first writes out the lines before it, so the two streams never interleave out of
    // order.
    StdoutLog log({.color = br::cli::UseColor(options.color, terminal, std::getenv("NO_COLOR")),
                   .escaped = terminal},
                  HoldsLogLines(options), options.job.dryRun);
    log.namesCharsets = options.verbose;
    log.fileSet = options.job.charset;
    br::WalkedNames walked;
    int status = 0;
    if (!options.noJournal) {
        options.job.journalFolder = br::DefaultJournalFolder();
    }
    try {
        // The names are held once: each list's as it is read, the walk's moved in and out.
        for (const std::string& list : options.fileLists) {
            const char separator = options.nulSeparatedLists ? '\0' : '\n';
            std::vector<std::string> listed = br::cli::NamesFromList(ReadList(list), separator);
            if (options.job.files.empty()) {
                options.job.files = std::move(listed);
            } else {
                options.job.files.insert(options.job.files.end(),
                                         std::make_move_iterator(listed.begin()),
                                         std::make_move_iterator(listed.end()));
            }
        }
        walked = br::WalkFolders(std::move(options.job.files), options.walk);
        options.job.files = std::move(walked.files);
        if (options.skipBinary) {
            options.job.skipBinary = walked.walked;
        }
        const br::RunSummary summary = br::RunBatch(options.job, log, &stopRequest);
        log.Finish();
        if (summary.stopped) {
            // Without a signal, q of --interactive stopped it, as the user asked.
            status = stopSignal == 0 ? 0 : 128 + stopSignal;
        } else if (summary.failed > 0) {
            status = 1;
        }
    } catch (const br::FileFailure& failure) {
        Tell(FileMessage(failure.File(), failure.what()));
        status = 1;
    } catch (const br::Failure& failure) {
        Tell(std::string(failure.what()) + ".");
        status = 1;
    } catch (const std::bad_alloc&) {
        // A file too large to hold: the run stops there like at any other failure.
        Tell("Out of memory.");
        status = 1;
    }
    TellSkipped(log.BinaryFiles(), walked, options.verbose);
    return status;
}

// terminal: with --interactive, where the questions are asked.
int Run(br::cli::Options& options, br::cli::Terminal& terminal) {
    // Questions get colours as a diff on a terminal would.
    br::cli::TerminalChooser chooser(
        terminal, br::cli::UseColor(options.color, true, std::getenv("NO_COLOR")), &stopRequest);
    options.job.chooser = &chooser;
    return Run(options);
}

int Main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // A closed output pipe must end the run with a message, not kill it midway.
    std::signal(SIGPIPE, SIG_IGN);
    // So must a limit on file sizes (ulimit -f): the write fails and the run stops cleanly.
    std::signal(SIGXFSZ, SIG_IGN);
    StopOnSignals();

    br::cli::Options options;
    try {
        options = br::cli::ParseOptions(argc, argv, br::LocaleCharset());
    } catch (const br::cli::UsageError& error) {
        Tell(std::string("batchreplace-cli: ") + error.what());
        std::fputs("Try 'batchreplace-cli --help' for more information.\n", stderr);
        return 2;
    }
    // Each log line is handed on as it is made, so that a log that cannot take it stops the run
    // at that file, not some files later, and a run that is killed still tells which files it
    // finished. A log into a file writes out what it holds itself (StdoutLog), with each file
    // put in place and after each batch of files, in one write where it fits this buffer.
    static char outBuffer[1 << 16];
    if (HoldsLogLines(options)) {
        std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    } else {
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    }
    if (options.help) {
        std::fputs(br::cli::HelpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("batchreplace-cli %s\n", br::kVersion);
        return 0;
    }
    if (options.undo || options.listRuns) {
        return Undo(options);
    }
    if (!options.interactive) {
        // The names of the run go with the process: freed one by one (thousands of strings
        // that the walk's threads made) they took milliseconds at each exit.
        std::exit(Run(options));
    }
    std::optional<br::cli::Terminal> terminal = br::cli::Terminal::Open();
    if (!terminal) {
        Tell("batchreplace-cli: --interactive needs a terminal to ask on (/dev/tty)");
        std::fputs("Try 'batchreplace-cli --help' for more information.\n", stderr);
        return 2;
    }
    return Run(options, *terminal);
}

}  // namespace

int main(int argc, char** argv) {
    // What runs out before the run or around it, as reading the options or a list, ends the
    // program as cleanly as the run itself does.
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("Out of memory.\n", stderr);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "%s.\n", error.what());
    }
    return 1;
}
