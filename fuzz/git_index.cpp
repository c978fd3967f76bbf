// The reader of git's index against libgit2 on any index body, its checksum made right: where
// the reader gives paths, libgit2 reading the same file gives the same ones, so that a walk
// tracks what it tracked when libgit2 read every index.
#include <git2.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/walk/git_index.h"
#include "fuzz/check.h"
#include "tests/support/libgit2_index.h"

namespace {

namespace fs = std::filesystem;

// A repository for the whole fuzzing process, in the folder fuzz/run makes, else one of its own.
const std::string& GitFolder() {
    static const std::string folder = [] {
        std::string top;
        if (const char* given = std::getenv("BATCHREPLACE_FUZZ_DIR")) {
            top = given;
        } else {
            std::string pattern = (fs::temp_directory_path() / "batchreplace-fuzz-XXXXXX").string();
            FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
            top = pattern;
        }
        git_libgit2_init();
        git_repository* repository = nullptr;
        FUZZ_CHECK(git_repository_init(&repository, top.c_str(), 0) == 0);
        std::string gitFolder = git_repository_path(repository);
        git_repository_free(repository);
        return gitFolder;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    FUZZ_CHECK(EVP_Digest(bytes.data(), bytes.size(), digest, &digestSize, EVP_sha1(), nullptr) ==
               1);
    bytes.append(reinterpret_cast<const char*>(digest), digestSize);

    const std::optional<br::IndexPaths> read = br::IndexPathsOf(bytes);
    if (!read) {
        return 0;  // left to libgit2, whatever it makes of the file
    }
    {
        std::ofstream out(GitFolder() + "index", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        FUZZ_CHECK(out.good());
    }
    const std::optional<std::vector<std::string>> expected =
        br::test::LibgitIndexPaths(GitFolder());
    FUZZ_CHECK(expected.has_value());
    FUZZ_CHECK(std::vector<std::string>(read->paths.begin(), read->paths.end()) == *expected);
    return 0;
}
