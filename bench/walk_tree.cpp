// Prints the files a walk of the named folders finds, one a line, as `rg --files` does: the
// walk alone, for bench/run to time against ripgrep's. (Binary files are left out later, by
// the run that reads them.)
//
//   walk_tree [--no-ignore] FOLDER...
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batchreplace/replace.h"

int main(int argc, char** argv) {
    br::WalkRules rules{.hidden = false, .gitIgnores = true};
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-ignore") == 0) {
            rules.gitIgnores = false;
        } else {
            folders.emplace_back(argv[i]);
        }
    }
    try {
        for (const std::string& file : br::WalkFolders(folders, rules).files) {
            std::fputs(file.c_str(), stdout);
            std::fputc('\n', stdout);
        }
    } catch (const br::Failure& failure) {
        std::fprintf(stderr, "walk_tree: %s\n", failure.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
