/*
 * Checks how a backup's name comes from a file's name. Only a dot after the last slash, backslash
 * or drive colon starts an extension, so C:\A.B\README just gains ".~". In archive.tar.gz only
 * "gz" counts and gives ".~gz", and an empty name gives ".~". Letter case is kept.
 */
#include <gtest/gtest.h>

#include "batchreplace/replace.h"

namespace br {
namespace {

TEST(BackupNameFor, ReplacesTheExtensionByTildeAndItsFirstTwoCharacters) {
    const struct {
        const char* name;
        const char* backup;
    } cases[] = {
        {"C:\\SRC\\UNIT1.PAS", "C:\\SRC\\UNIT1.~PA"},
        {"c:\\src\\unit1.pas", "c:\\src\\unit1.~pa"},
        {"C:\\SRC\\PROJECT.DPR", "C:\\SRC\\PROJECT.~DP"},
        {"C:\\SRC\\X.C", "C:\\SRC\\X.~C"},
        {"C:\\SRC\\MAKEFILE", "C:\\SRC\\MAKEFILE.~"},
        {"C:\\A.B\\README", "C:\\A.B\\README.~"},
        {"C:\\SRC\\NAME.", "C:\\SRC\\NAME.~"},
        {"A:NAME", "A:NAME.~"},
        {"/src/unit1.pas", "/src/unit1.~pa"},
        {"/src.d/Makefile", "/src.d/Makefile.~"},
        {"/src/archive.tar.gz", "/src/archive.tar.~gz"},
        {"/src/.bashrc", "/src/.~ba"},
        {"notes", "notes.~"},
        {"", ".~"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BackupNameFor(c.name), c.backup) << c.name;
    }
}

}  // namespace
}  // namespace br
