// Power cuts during runs and undos, simulated as dm-log-writes and CrashMonkey do: the files and
// the journal live on a FUSE file system that records every change and flush (recording_fs.h),
// and each cut rebuilds what the disk would hold after a power cut there: only what was flushed
// at every flush boundary, and at random points also some of what was not. Each image must hold
// every file old or new, every backup fitting its file, and a journal that undoes whatever is
// new: `--undo` run on the image puts every file and backup back as before the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "batchreplace/run.h"
#include "tests/support/cli_run.h"
#include "tests/support/fs_log.h"
#include "tests/support/mounts.h"
#include "tests/support/recording_fs.h"
#include "tests/support/snapshot.h"
#include "tests/support/temp_dir.h"

namespace br::test {
namespace {

// Random cuts for each case, beside every flush boundary.
constexpr int kRandomCuts = 40;
// At most this many distinct images at flush boundaries are checked, spread evenly, where there
// are more (an undo of many files flushes after each), so that the test stays quick.
constexpr std::size_t kMaxBoundaries = 64;
// Files enough for a run of more than one batch.
constexpr int kManyFiles = 140;

struct TestFile {
    std::string name;  // below the folder "files"
    std::string text;
    const char* olderBackup;  // nullptr: none
};

// A few files in two folders: one larger than a FUSE write, one the run leaves alone, two with
// an older backup that a run with --backup replaces; with many, small ones in a third folder.
std::vector<TestFile> Files(bool many) {
    std::string large;
    for (int i = 0; large.size() < 300'000; ++i) {
        large +=
            std::string(100, 'x') + (i % 7 == 0 ? " alpha " : " beta ") + std::to_string(i) + "\n";
    }
    std::vector<TestFile> files = {
        {"a.pas", "alpha\nunit alpha;\n", nullptr},
        {"b.pas", "begin alpha end\n", "an older backup of b\n"},
        {"large.pas", large, nullptr},
        {"none.pas", "nothing to replace\n", nullptr},
        {"sub/c.pas", "alpha in a folder below\n", "an older backup of c\n"},
        {"sub/d.pas", "alpha alpha alpha\n", nullptr},
    };
    for (int i = 0; many && i < kManyFiles; ++i) {
        files.push_back({"many/" + std::to_string(1000 + i) + ".pas",
                         "alpha " + std::to_string(i) + "\n", nullptr});
    }
    return files;
}

// The kinds of fault a cut can show.
enum class Fault {
    None,
    // The run's journal is not in the image at all, while the run's changes are.
    JournalLost,
    // The run's journal is there, but --undo does not find the run (takes an older one, or
    // none) while the run's changes are in place.
    RunNotFound,
    // The journal names a version it keeps (N.previous, N.old-backup) that is not there, and
    // --undo refuses the run for it while the run's changes are in place.
    KeptVersionMissing,
    Other,
};

const char* NameOf(Fault fault) {
    switch (fault) {
        case Fault::None:
            return "none";
        case Fault::JournalLost:
            return "journal lost";
        case Fault::RunNotFound:
            return "run not found";
        case Fault::KeptVersionMissing:
            return "kept version missing";
        case Fault::Other:
            return "other";
    }
    return "?";
}

// Faults known and not yet mended: a case whose failing cuts all show known faults is skipped,
// naming them. An entry goes once its mend is in.
const std::map<Fault, const char*> kKnownFaults = {};

struct Case {
    const char* name;
    bool backup = false;
    bool priorRun = false;   // a run over the same files before the one cut
    bool undo = false;       // the undo of a run is cut, not the run
    bool firstEver = false;  // the folder of journals is made by the run cut
    // The journal on another mount, where the versions it keeps are copies, not links.
    bool journalApart = false;
    bool manyFiles = false;  // a run of more than one batch, or its undo
};

const Case kCases[] = {
    {.name = "FirstRunEver", .firstEver = true},
    {.name = "Run"},
    {.name = "RunWithBackup", .backup = true},
    {.name = "RunAfterRun", .backup = true, .priorRun = true},
    {.name = "RunJournalApart", .backup = true, .journalApart = true},
    {.name = "RunOfBatches", .backup = true, .manyFiles = true},
    {.name = "Undo", .undo = true},
    {.name = "UndoWithBackup", .backup = true, .undo = true},
    {.name = "UndoJournalApart", .backup = true, .undo = true, .journalApart = true},
    {.name = "UndoOfBatches", .backup = true, .undo = true, .manyFiles = true},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

std::optional<std::string> Entry(const Snapshot& snap, const std::string& name) {
    const auto it = snap.find(name);
    return it == snap.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// What is wrong with the files in image (a snapshot of the folder "files"), for a run that took
// old to new; empty when nothing is. A file holds its old or its new text, and while it holds
// the new one, its backup holds the old one; otherwise the backup is as before the run or
// holds the file's old text (the backup goes in place before the file).
std::string CheckFiles(const std::vector<TestFile>& list, const Snapshot& image,
                       const Snapshot& old, const Snapshot& now, bool backup) {
    std::string wrong;
    for (const TestFile& file : list) {
        const std::string name = file.name;
        const std::string backupName = BackupNameFor(name);
        const auto text = Entry(image, name);
        const auto backupText = Entry(image, backupName);
        if (text != Entry(old, name) && text != Entry(now, name)) {
            wrong += " " + name + (text ? " holds neither its old nor its new text;" : " is gone;");
            continue;
        }
        const bool isNew = text != Entry(old, name);
        if (isNew && backup && backupText != Entry(old, name)) {
            wrong += " " + backupName + " does not hold the old text of the new " + name + ";";
        } else if (!isNew && backupText != Entry(old, backupName) &&
                   (!backup || backupText != Entry(old, name))) {
            wrong += " " + backupName + " is neither as before nor the old " + name + ";";
        }
    }
    return wrong;
}

// What differs from old after the undo, empty when nothing does: the first few names.
std::string CheckAllOld(const std::vector<TestFile>& list, const Snapshot& image,
                        const Snapshot& old) {
    std::string wrong;
    int differ = 0;
    for (const TestFile& file : list) {
        for (const std::string& name : {file.name, BackupNameFor(file.name)}) {
            if (Entry(image, name) != Entry(old, name) && ++differ <= 8) {
                wrong += " " + name + ";";
            }
        }
    }
    return differ > 8 ? wrong + " " + std::to_string(differ) + " in all;" : wrong;
}

bool AllOld(const std::vector<TestFile>& list, const Snapshot& image, const Snapshot& old) {
    return CheckAllOld(list, image, old).empty();
}

// The files as they are: their bytes, and their bytes with their metadata.
struct Versions {
    Snapshot bytes;
    Snapshot full;
};

Versions VersionsIn(const std::string& folder) {
    return {TakeSnapshot(folder), TakeSnapshotWithMetadata(folder)};
}

class PowerCut : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (const std::string why = RecordingFs::CannotMountHere(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        for (const char* folder :
             {"backing", "backing/files", "backing/files/sub", "backing/files/many",
              "backing/state", "mnt", "image", "state-apart"}) {
            ASSERT_EQ(::mkdir((dir_ / folder).c_str(), 0755), 0);
        }
        // Images where flushes cost nothing: the undos on them stay quick.
        images_.emplace(Mount::Tmpfs(dir_ / "image", "size=512m"));
        if (!GetParam().firstEver) {
            for (const char* folder :
                 {"backing/state/batchreplace", "backing/state/batchreplace/runs"}) {
                ASSERT_EQ(::mkdir((dir_ / folder).c_str(), 0700), 0);
            }
        }
        // Permission bits and times of their own, for the undo to put back.
        files_ = Files(GetParam().manyFiles);
        int i = 0;
        for (const TestFile& file : files_) {
            const std::string name = dir_ / "backing/files/" + file.name;
            const std::string backup = dir_ / "backing/files/" + BackupNameFor(file.name);
            WriteFile(name, file.text);
            if (file.olderBackup != nullptr) {
                WriteFile(backup, file.olderBackup);
            }
            ++i;
            const timespec times[2] = {{1'000'000'000 + i, 0}, {1'000'000'000 + i, 1000 * i}};
            for (const std::string& path : {name, backup}) {
                ::chmod(path.c_str(), i % 2 != 0 ? 0640 : 0604);
                ::utimensat(AT_FDCWD, path.c_str(), times, 0);
            }
        }
    }

    // A run or undo of the program in the mount; the journal is there too.
    CliRun Cli(std::vector<std::string> args) const {
        CliRun run{std::move(args), dir_ / "mnt"};
        run.stateHome = GetParam().journalApart ? dir_ / "state-apart" : dir_ / "mnt/state";
        return run;
    }

    CliRun Run(const std::string& find, const std::string& replace) const {
        CliRun run = Cli(
            {"--find", find, "--replace", replace, "--line-ends", "keep", "-g", "*.pas", "files"});
        if (GetParam().backup) {
            run.args.push_back("--backup");
        }
        return run;
    }

    struct Verdict {
        Fault fault = Fault::None;
        std::string wrong;  // what is wrong, for the failure message
    };

    // Checks the image after a power cut in the change from old to now.
    Verdict CheckCut(const FsState& state, const Versions& old, const Versions& now,
                     bool finished) {
        const Case& c = GetParam();
        const std::string image = dir_ / "image/cut";
        WriteImage(state, image);
        const Snapshot files = TakeSnapshot(image + "/files");
        // For an undo, the run it takes back went from the undo's end to its start.
        const Versions& runOld = c.undo ? now : old;
        const Versions& runNew = c.undo ? old : now;
        Verdict verdict;
        verdict.wrong = CheckFiles(files_, files, runOld.bytes, runNew.bytes, c.backup);
        // Once the program has ended, its changes are durable.
        if (const std::string lost = finished ? CheckAllOld(files_, files, now.bytes) : "";
            !lost.empty()) {
            verdict.wrong += " ended, but not durable:" + lost;
        }
        const bool filesFit = verdict.wrong.empty();
        // An image where the cut run changed nothing is one of the run before: --undo takes
        // that back.
        if (!(c.priorRun && AllOld(files_, files, runOld.bytes))) {
            const std::string journal =
                image + "/state/batchreplace/runs/" + (c.priorRun ? "2" : "1") + "/journal";
            const bool journalThere = Exists(journal);
            const Mount bound = Mount::Bind(image, dir_ / "mnt");
            std::optional<Mount> apart;
            if (c.journalApart) {
                apart.emplace(Mount::Bind(image + "/state", dir_ / "state-apart"));
            }
            const CliResult undo = RunCli(Cli({"--undo"}));
            // Back with their metadata too: permission bits and times.
            const std::string notBack =
                CheckAllOld(files_, TakeSnapshotWithMetadata(dir_ / "mnt/files"), runOld.full);
            if (!notBack.empty()) {
                verdict.wrong += " after --undo (exit " + std::to_string(undo.exitCode) + ": " +
                                 undo.err.substr(0, undo.err.find('\n')) + ") not back:" + notBack;
                const bool tookAnother =
                    undo.err.find("No run to undo") != std::string::npos ||
                    (c.priorRun && (undo.out + undo.err).find("run 1") != std::string::npos);
                const std::string firstLine = undo.err.substr(0, undo.err.find('\n'));
                const bool keptMissing = firstLine.starts_with("Cannot open file ") &&
                                         firstLine.find("/batchreplace/runs/") != std::string::npos;
                verdict.fault = !filesFit || c.undo ? Fault::Other
                                : keptMissing       ? Fault::KeptVersionMissing
                                : !tookAnother      ? Fault::Other
                                : journalThere      ? Fault::RunNotFound
                                                    : Fault::JournalLost;
            }
        }
        if (!verdict.wrong.empty() && verdict.fault == Fault::None) {
            verdict.fault = Fault::Other;
        }
        std::filesystem::remove_all(image);
        return verdict;
    }

    TempDir dir_;
    std::optional<Mount> images_;
    std::vector<TestFile> files_;
};

TEST_P(PowerCut, LeavesEveryFileOldOrNewAndTheJournalUndoesIt) {
    const Case& c = GetParam();
    std::optional<RecordingFs> fs;
    try {
        fs.emplace(dir_ / "backing", dir_ / "mnt");
    } catch (const std::exception& e) {
        GTEST_SKIP() << "FUSE is unavailable: " << e.what();
    }
    // A second mount of the same file system: no link crosses from one to the other. It goes
    // before the file system does.
    std::optional<Mount> apart;
    if (c.journalApart) {
        apart.emplace(Mount::Bind(dir_ / "mnt/state", dir_ / "state-apart"));
    }
    if (c.priorRun || c.undo) {
        const CliResult first = RunCli(Run("alpha", "beta"));
        ASSERT_EQ(first.exitCode, 0) << first.err;
    }
    const Versions old = VersionsIn(dir_ / "mnt/files");
    fs->SyncAll();
    const std::size_t from = fs->Count();
    const CliResult r =
        RunCli(c.undo ? Cli({"--undo"}) : Run(c.priorRun ? "beta" : "alpha", "omega"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Versions now = VersionsIn(dir_ / "mnt/files");
    ASSERT_NE(old.bytes, now.bytes);
    apart.reset();
    const FsLog log = fs->Finish();
    ASSERT_EQ(fs->Misses(), 0u);
    {
        // The log holds every change: played through, it gives the backing folder.
        const std::string live = dir_ / "image/live";
        WriteImage(log.Live(log.size()), live);
        ASSERT_EQ(TakeSnapshot(live), TakeSnapshot(dir_ / "backing"))
            << Changes(TakeSnapshot(dir_ / "backing"), TakeSnapshot(live));
        std::filesystem::remove_all(live);
    }

    // The cuts: at every flush boundary, then at random points. Many leave the same image (a
    // temporary file flushed before its name is): each image is checked once.
    struct Cut {
        std::size_t count = 0;
        std::vector<std::size_t> kept;  // unflushed changes on disk all the same
    };
    const auto stateOf = [&](const Cut& cut) {
        return log.CutAt(cut.count, [&](std::size_t i) {
            return std::binary_search(cut.kept.begin(), cut.kept.end(), i);
        });
    };
    std::set<std::size_t> seen;
    const auto isNew = [&](const Cut& cut) {
        // After the program ended, an image says more.
        return seen.insert(Fingerprint(stateOf(cut)) ^ (cut.count == log.size() ? 1 : 0)).second;
    };
    std::vector<std::size_t> boundaries = log.FlushBoundaries(from);
    boundaries.insert(boundaries.begin(), from);
    std::vector<Cut> cuts;
    for (const std::size_t count : boundaries) {
        if (Cut cut{count, {}}; isNew(cut)) {
            cuts.push_back(std::move(cut));
        }
    }
    const std::size_t distinctBoundaries = cuts.size();
    if (cuts.size() > kMaxBoundaries) {
        // Folder flushes and the journal's first, where the names and lines become durable;
        // then files flushed, as many as fit, spread evenly.
        std::vector<Cut> first;
        std::vector<Cut> then;
        for (Cut& cut : cuts) {
            const FsOp::Kind kind = log[cut.count - 1].kind;
            (kind == FsOp::Kind::Fsync ? then : first).push_back(std::move(cut));
        }
        const auto spread = [](std::vector<Cut>& from, std::size_t n, std::vector<Cut>& into) {
            for (std::size_t i = 0; i < n && !from.empty(); ++i) {
                into.push_back(from[n == 1 ? 0 : i * (from.size() - 1) / (n - 1)]);
            }
        };
        cuts.clear();
        spread(first, std::min(first.size(), kMaxBoundaries), cuts);
        spread(then, std::min(then.size(), kMaxBoundaries - cuts.size()), cuts);
        std::sort(cuts.begin(), cuts.end(),
                  [](const Cut& a, const Cut& b) { return a.count < b.count; });
    }
    const std::size_t boundaryCuts = cuts.size();
    std::mt19937 random(20);
    for (int i = 0; i < kRandomCuts; ++i) {
        Cut cut;
        cut.count = std::uniform_int_distribution<std::size_t>(from, log.size())(random);
        cut.kept = log.PickKept(cut.count, random);
        if (isNew(cut)) {
            cuts.push_back(std::move(cut));
        }
    }

    std::vector<std::string> failures;
    std::map<Fault, int> faults;
    for (const Cut& cut : cuts) {
        const auto [fault, wrong] = CheckCut(stateOf(cut), old, now, cut.count == log.size());
        if (fault == Fault::None) {
            continue;
        }
        ++faults[fault];
        std::string where = "cut after change " + std::to_string(cut.count) + " (" +
                            (cut.count > 0 ? log[cut.count - 1].Describe() : "start") + ")";
        if (!cut.kept.empty()) {
            where += ", unflushed changes kept:";
            for (const std::size_t i : cut.kept) {
                where += " " + std::to_string(i + 1);
            }
        }
        failures.push_back(where + " [" + NameOf(fault) + "]:" + wrong);
    }
    std::cout << c.name << ": " << log.size() - from << " changes, " << cuts.size()
              << " images checked: " << boundaryCuts << " of the " << distinctBoundaries
              << " distinct ones at the " << boundaries.size() << " flush boundaries, "
              << cuts.size() - boundaryCuts << " new ones of " << kRandomCuts << " random cuts\n";
    std::string report;
    for (std::size_t i = 0; i < failures.size() && i < 12; ++i) {
        report += failures[i] + "\n";
    }
    std::string kinds;
    std::string known;
    bool allKnown = true;
    for (const auto& [fault, count] : faults) {
        kinds += std::string(" ") + NameOf(fault) + ": " + std::to_string(count) + ";";
        const auto it = kKnownFaults.find(fault);
        allKnown = allKnown && it != kKnownFaults.end();
        known += it != kKnownFaults.end() ? std::string(it->second) + "; " : "";
    }
    if (!failures.empty() && allKnown) {
        GTEST_SKIP() << "known faults: " << known << failures.size() << " of " << cuts.size()
                     << " cuts fail (" << kinds << " ):\n"
                     << report;
    }
    std::string changes;
    for (std::size_t i = from; i < log.size() && !failures.empty(); ++i) {
        changes += std::to_string(i + 1) + " " + log[i].Describe() + "\n";
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << cuts.size() << " cuts fail ("
                                  << kinds << " ):\n"
                                  << report << "The changes:\n"
                                  << changes;
}

INSTANTIATE_TEST_SUITE_P(, PowerCut, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace br::test
