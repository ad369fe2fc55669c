#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace velmar {

// What the incremental corrector hands back: the text to use, whether it holds the model's
// correction, and why not when it does not ("too-long-for-budget", "timeout", "cancelled",
// "implausible", "numbers-changed", "protected-term-changed", "meaning-changed").
struct CorrectorOutcome {
    std::string text;
    bool usedAI = false;
    std::optional<std::string> reason;

    bool operator==(const CorrectorOutcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const CorrectorOutcome& outcome) {
    return os << "{\"" << outcome.text << "\", usedAI " << (outcome.usedAI ? "true" : "false")
              << ", reason " << outcome.reason.value_or("none") << "}";
}

}  // namespace velmar
