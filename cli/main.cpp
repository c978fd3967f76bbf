// batchreplace-cli: one batch run from the command line.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cli/options.h"
#include "engine/replace.h"

namespace {

// The log goes to standard output, one line per entry.
class StdoutLog : public br::LogSink {
  public:
    void Append(std::string_view line) override {
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
            std::fputc('\n', stdout) == EOF) {
            throw br::Failure("Unable to insert a line");
        }
    }
    void Finish() {
        if (std::fflush(stdout) != 0) {
            throw br::Failure("Unable to insert a line");
        }
    }
};

std::string ReadList(const std::string& list) {
    if (list == "-") {
        return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    }
    // Any readable file, pipes included: lists often come from <(find ...).
    std::ifstream in(list, std::ios::binary);
    if (!in) {
        throw br::Failure("Cannot open file " + list);
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        throw br::Failure("Cannot read file " + list);
    }
    return std::move(bytes).str();
}

int Run(br::cli::Options& options) {
    StdoutLog log;
    try {
        for (const std::string& list : options.fileLists) {
            for (std::string& name : br::cli::NamesFromList(ReadList(list))) {
                options.job.files.push_back(std::move(name));
            }
        }
        br::RunBatch(options.job, log);
        log.Finish();
        return 0;
    } catch (const br::Failure& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s.\n", failure.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // A closed output pipe must end the run with a message, not kill it midway.
    std::signal(SIGPIPE, SIG_IGN);
    // Each log line is handed on as it is made, so that a log that cannot take it stops the run
    // at that file, not some files later.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    br::cli::Options options;
    try {
        options = br::cli::ParseOptions(argc, argv, br::LocaleCharset());
    } catch (const br::cli::UsageError& error) {
        std::fprintf(stderr, "batchreplace-cli: %s\n\n%s", error.what(), br::cli::kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(br::cli::kUsage, stdout);
        return 0;
    }
    return Run(options);
}
