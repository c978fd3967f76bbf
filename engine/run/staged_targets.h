// The files that the turns waiting to be put in place will change, counted as turns come and go,
// so that the reader asks "does an earlier file change this one?" in constant time instead of
// looking through every waiting turn (a dry run's batch holds 200 ms of files).
//
// The table is made once, for as many turns as can wait at a time: adding a turn allocates
// nothing, so that handing a turn over cannot run out of memory here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/run/file_turn.h"
#include "engine/text/text_file.h"

namespace br {

class StagedTargets {
  public:
    // For at most turns staged turns at a time.
    explicit StagedTargets(std::size_t turns) : slots_(SlotsFor(turns)), mask_(slots_.size() - 1) {}

    // A turn waits (Add) or goes (Remove), as it is at that moment: a turn that changes while
    // it waits is removed before and added after the change.
    void Add(const FileTurn& turn) { Count(turn, +1); }
    void Remove(const FileTurn& turn) { Count(turn, -1); }

    // Whether a waiting turn writes anything at all; whether one replaces file.
    bool AnyWrites() const { return staged_ > 0; }
    bool WillChange(const FileId& file) const {
        return staged_ > 0 && slots_[Find(file)].count > 0;
    }

  private:
    struct Slot {
        FileId id;
        std::size_t count = 0;  // 0: empty
    };

    // Twice the most ids there can be (two a turn), as a power of two: the table stays at most
    // half full, so that a search ends after a few slots.
    static std::size_t SlotsFor(std::size_t turns) {
        std::size_t slots = 16;
        while (slots < 4 * turns) {
            slots *= 2;
        }
        return slots;
    }

    std::size_t Home(const FileId& id) const {
        std::uint64_t h = id.inode * 0x9E3779B97F4A7C15ULL ^ id.device;
        return static_cast<std::size_t>(h ^ (h >> 29)) & mask_;
    }

    // The slot of id, or the empty slot where it would go.
    std::size_t Find(const FileId& id) const {
        std::size_t i = Home(id);
        while (slots_[i].count > 0 && !(slots_[i].id == id)) {
            i = (i + 1) & mask_;
        }
        return i;
    }

    void Count(const FileTurn& turn, int step) {
        if (!turn.staged) {
            return;
        }
        staged_ += step;
        Count(turn.read.id, step);
        if (turn.backup && turn.backup->older && !(*turn.backup->older == turn.read.id)) {
            Count(*turn.backup->older, step);
        }
    }

    void Count(const FileId& id, int step) {
        const std::size_t i = Find(id);
        if (step > 0) {
            slots_[i].id = id;
            ++slots_[i].count;
        } else if (slots_[i].count > 0 && --slots_[i].count == 0) {
            Vacate(i);
        }
    }

    // Empties slot i and moves up the entries after it that could not sit in their home slot,
    // so that every search still finds them without markers for removed entries.
    void Vacate(std::size_t i) {
        std::size_t j = i;
        for (;;) {
            j = (j + 1) & mask_;
            if (slots_[j].count == 0) {
                break;
            }
            const std::size_t home = Home(slots_[j].id);
            // Slot j's entry may move to i when its home is not in (i, j], cyclically.
            const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (!between) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot{};
    }

    std::vector<Slot> slots_;
    const std::size_t mask_;
    std::ptrdiff_t staged_ = 0;
};

}  // namespace br
