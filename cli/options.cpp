#include "cli/options.h"

#include <optional>
#include <string_view>

namespace br::cli {
namespace {

// Splits "--name=value" into name and value.
std::pair<std::string_view, std::optional<std::string_view>> SplitInline(std::string_view arg) {
    const std::size_t eq = arg.find('=');
    if (!arg.starts_with("--") || eq == std::string_view::npos) {
        return {arg, std::nullopt};
    }
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

br::Charset ParseCharset(std::string_view name) {
    if (name == "utf-8" || name == "UTF-8" || name == "utf8") {
        return br::Charset::Utf8;
    }
    if (name == "windows-1252" || name == "WINDOWS-1252" || name == "cp1252") {
        return br::Charset::Windows1252;
    }
    throw UsageError("unknown encoding '" + std::string(name) + "'");
}

}  // namespace

Options ParseOptions(int argc, const char* const* argv, br::Charset defaultCharset) {
    Options options;
    options.job.charset = defaultCharset;
    bool haveFind = false;
    bool haveReplace = false;
    bool onlyFiles = false;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (onlyFiles || arg == "-" || !arg.starts_with("-")) {
            options.job.files.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        const auto [name, inlineValue] = SplitInline(arg);
        auto value = [&, name = name, inlineValue = inlineValue]() -> std::string {
            if (inlineValue) {
                return std::string(*inlineValue);
            }
            if (i + 1 >= argc) {
                throw UsageError("option " + std::string(name) + " needs a value");
            }
            return argv[++i];
        };
        auto flag = [&, name = name, inlineValue = inlineValue] {
            if (inlineValue) {
                throw UsageError("option " + std::string(name) + " takes no value");
            }
            return true;
        };

        if (name == "--find") {
            options.job.findText = value();
            haveFind = true;
        } else if (name == "--replace") {
            options.job.replaceText = value();
            haveReplace = true;
        } else if (name == "--whole-words") {
            options.job.wholeWords = flag();
        } else if (name == "--backup") {
            options.job.makeBackup = flag();
        } else if (name == "--dry-run") {
            options.job.dryRun = flag();
        } else if (name == "--encoding") {
            options.job.charset = ParseCharset(value());
        } else if (name == "--files-from") {
            options.fileLists.push_back(value());
        } else if (name == "--help" || name == "-h") {
            options.help = flag();
        } else {
            throw UsageError("unknown option '" + std::string(arg) + "'");
        }
    }
    if (options.help) {
        return options;
    }
    if (!haveFind) {
        throw UsageError("--find is required");
    }
    if (!haveReplace) {
        throw UsageError("--replace is required");
    }
    return options;
}

std::vector<std::string> NamesFromList(const std::string& bytes) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        if (end > start) {
            names.push_back(bytes.substr(start, end - start));
        }
        start = end + 1;
    }
    return names;
}

}  // namespace br::cli
