/*
 * Traces a file's contents back through the runs that wrote them. AddEntries groups journal
 * entries by target, and ChainOf follows one group from the present version, matching hashes;
 * FileHashes hashes each path once and remembers even an empty result.
 */
#include "engine/journal/file_chains.h"

namespace br {
namespace {

bool Newer(const EntryRef& a, const EntryRef& b) {
    return a.run != b.run ? a.run > b.run : a.index > b.index;
}

}  // namespace

const std::optional<HashedFile>& FileHashes::Of(const std::string& path) {
    auto it = hashes_.find(path);
    if (it == hashes_.end()) {
        it = hashes_.emplace(path, HashOfFile(path)).first;
    }
    return it->second;
}

std::vector<EntryRef> ChainOf(const std::optional<HashedFile>& now,
                              const std::vector<EntryRef>& entries) {
    std::vector<EntryRef> chain;
    // Each entry joins once, so versions that recur, as in A to B and back to A, cannot loop
    // forever. Among equal matches the newest wins.
    std::vector<bool> used(entries.size(), false);
    std::optional<HashedFile> version = now;
    while (version) {
        std::size_t best = entries.size();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!used[i] && entries[i].entry->written == *version &&
                (best == entries.size() || Newer(entries[i], entries[best]))) {
                best = i;
            }
        }
        if (best == entries.size()) {
            break;
        }
        used[best] = true;
        chain.push_back(entries[best]);
        version = entries[best].entry->replaced;
    }
    return chain;
}

void AddEntries(std::uint64_t run, const JournalText& journal, EntriesByFile& byFile) {
    for (std::size_t i = 0; i < journal.entries.size(); ++i) {
        // The reference points into journal.entries, so the journal must outlive byFile unchanged.
        byFile[journal.entries[i].target].push_back({run, i, &journal.entries[i]});
    }
}

}  // namespace br
