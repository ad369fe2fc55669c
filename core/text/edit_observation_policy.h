#pragma once

#include <cstdint>
#include <optional>

namespace velmar {

// The arithmetic of the watch kept on a text field after a dictation was
// inserted into it.
namespace EditObservationPolicy {

// How long the inserted stretch is now, in UTF-16 units, assuming everything
// outside it is unchanged: the field's current count minus its count before
// the insertion plus what the insertion replaced. None when the inputs make
// no sense, or when the stretch was removed or grew by more than 64 units,
// since such an edit is no longer a correction worth following.
std::optional<std::int64_t> correctedLength(std::int64_t insertedUTF16, std::int64_t replacedUTF16,
                                            std::int64_t originalCharacterCount,
                                            std::int64_t currentCharacterCount);

}  // namespace EditObservationPolicy
}  // namespace velmar
