#pragma once

#include <string>
#include <string_view>

#include "core/policies/dictation_style.h"

namespace velmar {

// The system prompt of the language-model polish.
namespace PolishPrompt {

// Two lines joined by one line feed, no line feed at the end.
extern const std::string_view base;

// base, two line feeds, "Styl úpravy: " and the style's trimmed
// instructions; built the same way for a style without instructions.
std::string instructions(const DictationStyle& style);

}  // namespace PolishPrompt
}  // namespace velmar
