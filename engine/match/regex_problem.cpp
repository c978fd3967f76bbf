// RegexProblem (batchreplace/run.h): each pair compiled as the run will compile it.
#include "batchreplace/run.h"
#include "engine/match/matcher.h"
#include "engine/match/regex.h"
#include "engine/match/regex_template.h"

namespace br {

// Compiles each pair's pattern and checks its replacement template against it, discarding both,
// and returns the first problem as text; the result is empty when the job uses no regexes or no
// pair fails.
std::string RegexProblem(const ReplaceJob& job) {
    if (!job.regex) {
        return {};
    }
    const MatchRules rules = RulesOf(job);
    for (const TextPair& pair : rules.pairs) {
        try {
            const Regex regex(pair.find, rules.charset, rules.caseSensitive);
            const RegexTemplate tmpl(pair.replace, regex);
        } catch (const RegexError& e) {
            return "Invalid regular expression \"" + pair.find + "\": " + e.what();
        } catch (const Failure& e) {
            // RegexError is a Failure too, so this broader handler has to stay second.
            return std::string(e.what()) + " (\"" + pair.find + "\")";
        }
    }
    return {};
}

}  // namespace br
