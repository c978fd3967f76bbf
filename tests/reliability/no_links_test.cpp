// Runs on a file system without hard links (vfat, in an image mounted in the test's own mount
// namespace): the backup is a complete copy with the file's dates, made and flushed before the
// new version takes the file's name, so that the name never stands empty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/commit/commit_observer.h"
#include "tests/support/mounts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_log.h"

namespace br::test {
namespace {

// What the file's and the backup's names held right before each rename.
class RenameWatch : public CommitObserver {
  public:
    void Placing(const std::string& target) override {
        const std::string backup = BackupNameFor(target);
        seen.push_back((Exists(target) ? ReadFile(target) : "(no file)") + "|" +
                       (Exists(backup) ? ReadFile(backup) : "(no backup)"));
    }
    std::vector<std::string> seen;
};

TEST(NoHardLinks, BackupIsAFlushedCopyAndTheFileNameIsNeverEmpty) {
    if (!PrivateMounts()) {
        GTEST_SKIP() << "mounting a vfat image needs root";
    }
    TempDir scratch;
    const std::string image = scratch / "vfat.img";
    if (std::system(("mkfs.vfat -C " + image + " 4096 >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << "mkfs.vfat (dosfstools) cannot make an image";
    }
    TempDir dir;
    std::optional<Mount> vfat;
    try {
        vfat.emplace(Mount::Image(image, dir.path(), "vfat"));
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << e.what();
    }
    WriteFile(dir / "a.pas", "unit a\n");
    WriteFile(dir / "b.pas", "unit b\n");
    WriteFile(dir / "b.~pa", "an older backup\n");
    const timespec dates[2] = {{1577836800, 0}, {1577836800, 0}};  // 2020-01-01, even seconds
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.pas").c_str(), dates, 0), 0);
    ASSERT_NE(::link((dir / "a.pas").c_str(), (dir / "probe").c_str()), 0)
        << "this file system has hard links";

    ReplaceJob job;
    job.files = {dir / "a.pas", dir / "b.pas"};
    job.findText = "unit";
    job.replaceText = "module";
    job.makeBackup = true;
    RenameWatch watch;
    VectorLog log;
    RunBatch(job, log, nullptr, &watch);

    EXPECT_EQ(watch.seen, (std::vector<std::string>{"unit a\n|unit a\n", "unit b\n|unit b\n"}));
    EXPECT_EQ(ReadFile(dir / "a.pas"), "module a\r\n");
    EXPECT_EQ(ReadFile(dir / "a.~pa"), "unit a\n");
    EXPECT_EQ(ReadFile(dir / "b.pas"), "module b\r\n");
    EXPECT_EQ(ReadFile(dir / "b.~pa"), "unit b\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "a.~pa").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1577836800) << "the backup lost the file's date";
    EXPECT_EQ(HiddenVersions(dir.path()), std::vector<std::string>());

    // Without a backup too, and once more over what the first run wrote.
    job.makeBackup = false;
    job.findText = "module";
    job.replaceText = "unit";
    VectorLog again;
    RunBatch(job, again);
    EXPECT_EQ(ReadFile(dir / "a.pas"), "unit a\r\n");
    EXPECT_EQ(HiddenVersions(dir.path()), std::vector<std::string>());
}

}  // namespace
}  // namespace br::test
