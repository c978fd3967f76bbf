#include "engine/match/replacement.h"

#include "engine/match/matcher.h"

namespace br {

std::string_view Replacement::For(const Match& m, std::string_view, std::string&) const {
    return texts_[m.pair];
}

}  // namespace br
