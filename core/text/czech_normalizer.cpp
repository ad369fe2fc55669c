#include "core/text/czech_normalizer.h"

namespace velmar {

CzechNormalizer::CzechNormalizer(NormalizationOptions options) : options(options) {}

std::string CzechNormalizer::normalize(std::string_view text) const {
    if (!options.enabled || text.empty()) return std::string(text);
    // Times before dates before numbers: ‹pět dvacet› is 5:20, not 5 and 20.
    Tokens tokens = tokenize(text);
    applyTimes(tokens);
    applyDates(tokens);
    applyNumbers(tokens);
    // The clean-up reads the times and dates as they are now written.
    return collapseCorrections(joinTokens(tokens));
}

}  // namespace velmar
