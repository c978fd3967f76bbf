// The paths of a repository's index as libgit2 reads them, to hold the walk's own reader of the
// index file against (tests/engine and the fuzz target).
#pragma once

#include <git2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace br::test {

// Sorted; none when libgit2 refuses the index.
inline std::optional<std::vector<std::string>> LibgitIndexPaths(const std::string& gitFolder) {
    git_libgit2_init();
    std::optional<std::vector<std::string>> paths;
    git_repository* repository = nullptr;
    git_index* index = nullptr;
    if (git_repository_open_ext(&repository, gitFolder.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH,
                                nullptr) == 0 &&
        git_repository_index(&index, repository) == 0) {
        paths.emplace();
        for (std::size_t i = 0; i < git_index_entrycount(index); ++i) {
            paths->emplace_back(git_index_get_byindex(index, i)->path);
        }
        std::sort(paths->begin(), paths->end());
    }
    git_index_free(index);
    git_repository_free(repository);
    git_libgit2_shutdown();
    return paths;
}

}  // namespace br::test
