#include "core/text/edit_observation_policy.h"

namespace velmar::EditObservationPolicy {

namespace {
constexpr std::int64_t kMaximumGrowth = 64;
}

std::optional<std::int64_t> correctedLength(std::int64_t insertedUTF16, std::int64_t replacedUTF16,
                                            std::int64_t originalCharacterCount,
                                            std::int64_t currentCharacterCount) {
    if (insertedUTF16 <= 0 || replacedUTF16 < 0 || originalCharacterCount < replacedUTF16 ||
        currentCharacterCount < 0) {
        return std::nullopt;
    }
    // The field outside the insertion keeps originalCharacterCount - replacedUTF16
    // units; whatever the field has beyond that is the inserted stretch.
    const std::int64_t outside = originalCharacterCount - replacedUTF16;
    const std::int64_t corrected = currentCharacterCount - outside;
    if (corrected <= 0 || corrected - kMaximumGrowth > insertedUTF16) return std::nullopt;
    return corrected;
}

}  // namespace velmar::EditObservationPolicy
