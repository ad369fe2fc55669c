#pragma once

#include <string_view>

#include "core/policies/dictation_style.h"
#include "core/text/fast_polish_engine.h"

namespace velmar {

// Whether a dictation goes to the language-model polish or keeps the fast
// result. Pure: reads no clock and keeps no state.
namespace AIPolishPolicy {

// Longer recordings never go to the model.
inline constexpr double aiSecondsLimit = 120;

// `rawText` is the recogniser's final text before any polish, `fast` the fast
// polish of it, `forceSmart` true when the polish mode is smart. Smart sends
// every dictation of a style with instructions (within the limit); fast mode
// does so for every such style except clean, which goes to the model only
// when the raw text shows that a plain clean-up will not do.
bool shouldUseAI(std::string_view rawText, const FastPolishResult& fast, const DictationStyle& style,
                 bool forceSmart, double audioSeconds);

}  // namespace AIPolishPolicy
}  // namespace velmar
